// The clock synchronisation end to end: a real daytime server on port 13 of a
// network namespace whose hosts file maps the daytime host to it, and a
// scripted timedated on a private bus that records the time it is asked to
// set. The time-out and the hold-down run on scripted timers.
//
// Replies are read as local time; the instants below are worked out for
// Europe/Berlin (CET = UTC+1, CEST = UTC+2 from 29 Mar to 25 Oct 2026).

#include "settings/registry.h"
#include "support/daytimeserver.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/faketimedate1.h"
#include "support/netns.h"
#include "support/scriptedtimers.h"
#include "support/testenv.h"
#include "timesync/timesync.h"

#include <QtTest>

#include <ctime>

Q_DECLARE_METATYPE(TimeSync::State)

namespace {

using namespace std::chrono_literals;

// 17 Dec 2026 10:00:00 CET = 09:00:00 UTC: 20804 days after 1 Jan 1970, plus 9 hours.
constexpr qint64 Dec17Usec = (20804LL * 86400 + 9 * 3600) * 1000000;
// 1 Jul 2026 12:00:00 CEST = 10:00:00 UTC: 20635 days, plus 10 hours.
constexpr qint64 Jul1Usec = (20635LL * 86400 + 10 * 3600) * 1000000;
const QByteArray Dec17Reply = QByteArrayLiteral("17 DEC 2026 10:00:00 CET\r\n");

class Indicator final : public TimeSyncIndicator
{
public:
    void showTimeSync(const QString& caption, Background background) override
    {
        shown.append({caption, background});
    }
    QList<QPair<QString, Background>> shown;
};

// One run's clock synchronisation, with the tool's real clock setter on the
// private bus. The direct setter would touch the machine's clock: here it
// only counts, and refuses.
struct Rig
{
    explicit Rig(const QDBusConnection& bus, const QString& host = QString::fromLatin1(DaytimeHost))
        : setter(bus,
                 [this](qint64) {
                     ++directCalls;
                     return false;
                 }),
          sync(timeSyncStarted, timeSyncDone, setter, indicator, timers, host)
    {
        sync.setClock(clock);
    }

    // A display refresh of the metering tick with the option ticked.
    void refresh()
    {
        if (!timeSyncDone && !timeSyncStarted) {
            timeSyncStarted = true;
            sync.StartTimeSync();
        }
    }

    bool timeSyncStarted = false;
    bool timeSyncDone = false;
    int directCalls = 0;
    ScriptedTimers timers;
    Indicator indicator;
    // The PC clock a little behind the replies' 17 Dec 2026 10:00.
    FakeClock clock{QDateTime(QDate(2026, 12, 17), QTime(9, 40))};
    TimedatedClockSetter setter;
    TimeSync sync;
};

// The times timedated would set, to the second: the calls are relative to
// its clock and arrive a few milliseconds after the reply.
QList<qint64> usecsAsked(FakeTimedate1& timedated)
{
    QList<qint64> usecs;
    for (const FakeTimedate1::SetTimeCall& c : timedated.calls())
        usecs.append(c.appliedUsec / 1000000 * 1000000);
    return usecs;
}

} // namespace

class TstTimeSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void attempt_data();
    void attempt();
    void networkFaults_data();
    void networkFaults();
    void answerAroundTheTimeout_data();
    void answerAroundTheTimeout();
    void holddownThenRetry();
    void okOnceSynchronised();
    void okThroughTheProgramsSetter();
    void serverFromTheProgramKey_data();
    void serverFromTheProgramKey();

private:
    // An attempt that ended: the state and what stays of it.
    void verifyEnded(Rig& rig, TimeSync::State state);

    std::unique_ptr<NetNs> m_ns;
    PrivateBus m_bus;
    std::unique_ptr<DaytimeServer> m_server;
};

void TstTimeSync::initTestCase()
{
    m_ns = NetNs::fromEnvironment();
    if (!m_ns)
        QSKIP(qPrintable(QStringLiteral("needs a network namespace: %1")
                             .arg(NetNs::unavailableReason().isEmpty() ? QStringLiteral("not built")
                                                                       : NetNs::unavailableReason())));
    QCOMPARE(QDateTime(QDate(2026, 12, 17), QTime(10, 0)).toMSecsSinceEpoch() * 1000, Dec17Usec);
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // The program's setter asks the system bus: here, the private one.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toUtf8());
}

void TstTimeSync::init()
{
    m_server = std::make_unique<DaytimeServer>();
    QString error;
    QVERIFY2(m_server->listen(QHostAddress::LocalHost, DaytimePort, &error), qPrintable(error));
}

void TstTimeSync::cleanup()
{
    m_server.reset();
}

void TstTimeSync::verifyEnded(Rig& rig, TimeSync::State state)
{
    QCOMPARE(rig.sync.state(), state);
    QVERIFY(rig.timeSyncStarted);
    QCOMPARE(rig.timeSyncDone, state == TimeSync::State::Done);
    QCOMPARE(rig.directCalls, 0);
    if (state == TimeSync::State::Done)
        QTRY_COMPARE(rig.indicator.shown.size(), 1);
    // Done: nothing runs any more. Held down: the hold-down timer alone.
    QCOMPARE(rig.timers.activeCount(), state == TimeSync::State::HoldDown ? 1 : 0);
    if (state == TimeSync::State::Done) {
        QCOMPARE(rig.indicator.shown[0].first, QStringLiteral(" TIME OK !"));
        QCOMPARE(rig.indicator.shown[0].second, TimeSyncIndicator::Background::Green);
    } else {
        QVERIFY(rig.indicator.shown.isEmpty());
    }
}

void TstTimeSync::attempt_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ntp");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<QList<qint64>>("asked");
    QTest::addColumn<TimeSync::State>("state");
    QTest::addColumn<QDate>("today"); // the PC clock's day, at 09:40

    using S = TimeSync::State;
    const QList<qint64> none;
    const QDate dec17(2026, 12, 17);
    QTest::newRow("winter time") << Dec17Reply << false << 0 << QList<qint64>{Dec17Usec} << S::Done << dec17;
    QTest::newRow("summer time, small letters")
        << QByteArray("01 jul 2026 12:00:00 CEST\r\n") << false << 0 << QList<qint64>{Jul1Usec} << S::Done << QDate(2026, 7, 1);
    QTest::newRow("20 characters") << QByteArray("17 Dec 2026 10:00:00") << false << 0
                                   << QList<qint64>{Dec17Usec} << S::Done << dec17;
    QTest::newRow("26 of 4 KB") << Dec17Reply + QByteArray(4096, 'x') << false << 0
                                << QList<qint64>{Dec17Usec} << S::Done << dec17;
    QTest::newRow("NTP keeps a synchronised clock") << Dec17Reply << true << 0 << none << S::Done << dec17;
    QTest::newRow("timedated refuses") << Dec17Reply << false << 1 << QList<qint64>{Dec17Usec} << S::HoldDown << dec17;
    QTest::newRow("31 Feb") << QByteArray("31 Feb 2026 10:00:00 CET\r\n") << false << 0 << none
                            << S::HoldDown << dec17;
    QTest::newRow("17 Foo 25:61:00") << QByteArray("17 Foo 2026 25:61:00") << false << 0 << none
                                     << S::HoldDown << dec17;
    QTest::newRow("4 KB junk") << QByteArray(4096, '\x9C') << false << 0 << none << S::HoldDown << dec17;
    QTest::newRow("non-ASCII") << QByteArray("17 D\xC3\xA9"
                                             "c 2026 10:00:00\r\n")
                               << false << 0 << none << S::HoldDown << dec17;
    QTest::newRow("closed at once, nothing sent") << QByteArray() << false << 0 << none << S::HoldDown << dec17;
    QTest::newRow("one byte") << QByteArray("1") << false << 0 << none << S::HoldDown << dec17;
    // 02:00 to 03:00 on 29 Mar 2026 does not exist here.
    QTest::newRow("hour skipped by summer time")
        << QByteArray("29 Mar 2026 02:30:00 CET\r\n") << false << 0 << none << S::HoldDown << dec17;
    // A reply that would move the clock by more than a day is no time to set.
    QTest::newRow("a day and a minute ahead") << Dec17Reply << false << 0 << none << S::HoldDown
                                               << QDate(2026, 12, 16);
    QTest::newRow("two years behind") << QByteArray("17 Dec 2024 10:00:00") << false << 0 << none << S::HoldDown
                                      << dec17;
    QTest::newRow("most of a day behind") << QByteArray("16 Dec 2026 10:00:00") << false << 0
                                          << QList<qint64>{Dec17Usec - 86400LL * 1000000} << S::Done << dec17;
}

void TstTimeSync::attempt()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ntp);
    QFETCH(int, refusals);
    QFETCH(QList<qint64>, asked);
    QFETCH(TimeSync::State, state);
    QFETCH(QDate, today);

    FakeTimedate1 timedated;
    QString error;
    QVERIFY2(timedated.start(m_bus, {.ntp = ntp, .refusals = refusals, .synchronised = ntp}, &error),
             qPrintable(error));
    m_server->setReply(reply);
    Rig rig(m_bus.connection());
    rig.clock.set(QDateTime(today, QTime(9, 40)));

    rig.refresh();
    QCOMPARE(rig.sync.state(), TimeSync::State::AttemptRunning);
    QTRY_VERIFY(rig.sync.state() != TimeSync::State::AttemptRunning);
    verifyEnded(rig, state);
    QCOMPARE(usecsAsked(timedated), asked);
    QCOMPARE(m_server->connectionCount(), 1);
}

void TstTimeSync::networkFaults_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("answers");

    const QString daytime = QString::fromLatin1(DaytimeHost);
    QTest::newRow("refused port") << daytime << false << false;
    QTest::newRow("name does not resolve") << QStringLiteral("nosuchhost.pegelwart.invalid") << true << true;
    QTest::newRow("accepts, never answers") << daytime << true << false;
}

void TstTimeSync::networkFaults()
{
    QFETCH(QString, host);
    QFETCH(bool, listening);
    QFETCH(bool, answers);

    FakeTimedate1 timedated;
    QString error;
    QVERIFY2(timedated.start(m_bus, {}, &error), qPrintable(error));
    m_server->setReply(Dec17Reply);
    m_server->setMode(answers ? DaytimeServer::Mode::AnswerAtOnce : DaytimeServer::Mode::Hold);
    if (!listening)
        m_server->close();
    Rig rig(m_bus.connection(), host);

    rig.refresh();
    if (listening && !answers) {
        QSignalSpy accepted(m_server.get(), &DaytimeServer::accepted);
        QVERIFY(accepted.wait());
        rig.timers.advance(TimeSync::RequestTimeout - 1ms);
        QCOMPARE(rig.sync.state(), TimeSync::State::AttemptRunning);
        rig.timers.advance(1ms);
        QTRY_COMPARE(m_server->openHeldCount(), 0); // the client gave up and closed
    }
    QTRY_VERIFY(rig.sync.state() != TimeSync::State::AttemptRunning);
    verifyEnded(rig, TimeSync::State::HoldDown);
    QVERIFY(timedated.calls().isEmpty());
    QCOMPARE(m_server->connectionCount(), listening && host == QLatin1String(DaytimeHost) ? 1 : 0);
}

void TstTimeSync::answerAroundTheTimeout_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<TimeSync::State>("state");

    QTest::newRow("after 9 s") << 9 << TimeSync::State::Done;
    QTest::newRow("after 11 s") << 11 << TimeSync::State::HoldDown;
}

void TstTimeSync::answerAroundTheTimeout()
{
    QFETCH(int, seconds);
    QFETCH(TimeSync::State, state);

    FakeTimedate1 timedated;
    QString error;
    QVERIFY2(timedated.start(m_bus, {}, &error), qPrintable(error));
    m_server->setReply(Dec17Reply);
    m_server->setMode(DaytimeServer::Mode::Hold);
    Rig rig(m_bus.connection());

    rig.refresh();
    // The request goes out as an HTTP GET line, which the service ignores.
    QTRY_VERIFY(m_server->received().endsWith("\r\n\r\n"));
    QVERIFY(m_server->received().startsWith("GET "));

    rig.timers.advance(std::chrono::seconds(seconds));
    if (state == TimeSync::State::Done) {
        QCOMPARE(m_server->answerHeld(), 1);
    } else {
        QTRY_COMPARE(m_server->openHeldCount(), 0);
        QCOMPARE(m_server->answerHeld(), 0);
    }
    QTRY_VERIFY(rig.sync.state() != TimeSync::State::AttemptRunning);
    verifyEnded(rig, state);
    QCOMPARE(usecsAsked(timedated),
             state == TimeSync::State::Done ? QList<qint64>{Dec17Usec} : QList<qint64>{});
}

// Automatic synchronisation on but not synchronised yet: no OK until it is.
void TstTimeSync::okOnceSynchronised()
{
    FakeTimedate1 timedated;
    QString error;
    QVERIFY2(timedated.start(m_bus, {.ntp = true}, &error), qPrintable(error));
    m_server->setReply(Dec17Reply);
    Rig rig(m_bus.connection());

    rig.refresh();
    QTRY_COMPARE(rig.sync.state(), TimeSync::State::Done);
    QVERIFY(timedated.calls().isEmpty());
    for (int minute = 1; minute <= 3; ++minute) {
        rig.timers.advance(TimeSync::SynchronisedPoll);
        QTest::qWait(50);
        QVERIFY(rig.indicator.shown.isEmpty());
    }
    QCOMPARE(rig.timers.activeCount(), 1);

    timedated.setSynchronised();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            rig.timers.advance(TimeSync::SynchronisedPoll);
            QTest::qWait(20);
            return !rig.indicator.shown.isEmpty();
        }(),
        5000);
    verifyEnded(rig, TimeSync::State::Done);
    QCOMPARE(m_server->connectionCount(), 1);
}

// The setter the program builds, on the system bus, with NTP keeping a clock
// it has synchronised: the one attempt sets nothing and TIME OK shows at once.
void TstTimeSync::okThroughTheProgramsSetter()
{
    FakeTimedate1 timedated;
    QString error;
    QVERIFY2(timedated.start(m_bus, {.ntp = true, .synchronised = true}, &error), qPrintable(error));
    m_server->setReply(Dec17Reply);
    bool timeSyncStarted = true;
    bool timeSyncDone = false;
    SystemBusClockSetter setter;
    Indicator indicator;
    ScriptedTimers timers;
    FakeClock clock{QDateTime(QDate(2026, 12, 17), QTime(9, 40))};
    TimeSync sync(timeSyncStarted, timeSyncDone, setter, indicator, timers);
    sync.setClock(clock);

    sync.StartTimeSync();
    QTRY_COMPARE(sync.state(), TimeSync::State::Done);
    QTRY_COMPARE(indicator.shown.size(), 1);
    QCOMPARE(indicator.shown[0].first, QStringLiteral(" TIME OK !"));
    QCOMPARE(indicator.shown[0].second, TimeSyncIndicator::Background::Green);
    QVERIFY(timedated.calls().isEmpty());
    QCOMPARE(timers.activeCount(), 0);
}

void TstTimeSync::holddownThenRetry()
{
    FakeTimedate1 timedated;
    QString error;
    QVERIFY2(timedated.start(m_bus, {.ntp = false, .refusals = 1}, &error), qPrintable(error));
    m_server->setReply(Dec17Reply);
    Rig rig(m_bus.connection());

    rig.refresh();
    QTRY_COMPARE(rig.sync.state(), TimeSync::State::HoldDown);
    QCOMPARE(usecsAsked(timedated), QList<qint64>{Dec17Usec});

    // Nine periods: every refresh finds the attempt still held down.
    for (int minute = 1; minute <= 9; ++minute) {
        rig.timers.advance(TimeSync::HolddownInterval);
        rig.refresh();
        QCOMPARE(rig.sync.state(), TimeSync::State::HoldDown);
        QVERIFY(rig.timeSyncStarted);
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_server->connectionCount(), 1);

    // The tenth releases it; without a refresh nothing starts.
    rig.timers.advance(TimeSync::HolddownInterval);
    QCOMPARE(rig.sync.state(), TimeSync::State::Idle);
    QVERIFY(!rig.timeSyncStarted);
    QCOMPARE(rig.timers.activeCount(), 0);
    rig.timers.advance(30min);
    QCoreApplication::processEvents();
    QCOMPARE(m_server->connectionCount(), 1);

    // The next refresh tries again, and this time the clock is set.
    rig.refresh();
    QTRY_COMPARE(rig.sync.state(), TimeSync::State::Done);
    verifyEnded(rig, TimeSync::State::Done);
    QCOMPARE(m_server->connectionCount(), 2);
    const QList<FakeTimedate1::SetTimeCall> calls = timedated.calls();
    QCOMPARE(calls.size(), 2);
    QVERIFY(!calls[0].accepted);
    QVERIFY(calls[1].accepted);
    QCOMPARE(calls[1].appliedUsec / 1000000 * 1000000, Dec17Usec);

    // Done lasts for the run.
    rig.timeSyncStarted = false;
    rig.sync.StartTimeSync();
    rig.timers.advance(1h);
    QCOMPARE(rig.sync.state(), TimeSync::State::Done);
    QCOMPARE(m_server->connectionCount(), 2);
}

// The program reads its daytime host from the program key at start: the
// default written where it is missing, a value that is no host name refused.
void TstTimeSync::serverFromTheProgramKey_data()
{
    QTest::addColumn<QString>("stored");  // "<missing>": not in the key
    QTest::addColumn<QString>("asked");   // the address the attempt reaches
    QTest::addColumn<QString>("inKey");   // TimeServer after the start
    const QString daytime = QString::fromLatin1(DaytimeHost);
    QTest::newRow("missing: the default") << "<missing>" << "127.0.0.1" << daytime;
    QTest::newRow("another server") << "127.0.0.2" << "127.0.0.2" << "127.0.0.2";
    QTest::newRow("no host name: the default") << "daytime server;" << "127.0.0.1" << "daytime server;";
}

void TstTimeSync::serverFromTheProgramKey()
{
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    QFETCH(QString, inKey);
    DaytimeServer other;
    QString error;
    QVERIFY2(other.listen(QHostAddress(QStringLiteral("127.0.0.2")), DaytimePort, &error), qPrintable(error));

    TestEnv env;
    Registry reg(AppPaths::fromEnvironment().registryFolder());
    reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
    reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("TimeSync"),
                      RegValue::fromText(QStringLiteral("1")));
    if (stored != QLatin1String("<missing>"))
        reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("TimeServer"),
                          RegValue::fromText(stored));
    FakeClock clock;
    EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"))}, MessageBoxes::Answer::No);
    QVERIFY(d.core->startUp(QString()));
    d.traffic(1000, 0);  // a display step starts the attempt

    DaytimeServer& reached = asked == QLatin1String("127.0.0.2") ? other : *m_server;
    DaytimeServer& notReached = &reached == &other ? *m_server : other;
    QTRY_COMPARE_WITH_TIMEOUT(reached.connectionCount(), 1, 10000);
    QCOMPARE(notReached.connectionCount(), 0);
    RegValue v;
    QVERIFY(reg.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("TimeServer"), v));
    QCOMPARE(v.text, inKey);
    d.core->shutDown();
}

int main(int argc, char** argv)
{
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    return NetNs::runInside(
        argc, argv,
        [](int c, char** v) {
            QCoreApplication app(c, v);
            TstTimeSync test;
            return QTest::qExec(&test, c, v);
        },
        [](NetNs& ns, QString* error) {
            // The daytime host is this namespace's loopback; any other name
            // asks a name server that is not there.
            return ns.writeEtcFile(QStringLiteral("hosts"),
                                   QByteArrayLiteral("127.0.0.1 localhost\n127.0.0.1 ") + DaytimeHost + '\n',
                                   error) &&
                   ns.writeEtcFile(QStringLiteral("resolv.conf"),
                                   QByteArrayLiteral("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"),
                                   error);
        });
}

#include "tst_timesync.moc"
