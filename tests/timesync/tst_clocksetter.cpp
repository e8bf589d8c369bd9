// The clock setter against a scripted timedated on a private bus, and its
// fallback where the bus has no timedated. The system clock itself is never
// touched: the direct setter is a recording stand-in.

#include "support/faketimedate1.h"
#include "timesync/clocksetter.h"

#include <QtTest>

// Needed so ClockSetResult can travel in QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(ClockSetResult)

namespace {

// Where timedated is for a row: scripted on the private bus, absent from it, or no usable bus
// connection at all.
enum class Service { Timedated, Missing, NoBus };

} // namespace

Q_DECLARE_METATYPE(Service)

class TstClockSetter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void setClock_data();
    void setClock();
    void synchronised_data();
    void synchronised();

private:
    PrivateBus m_bus;
};

void TstClockSetter::initTestCase()
{
    QString error;
    // One private bus serves all rows, and each row starts its own fake timedated on it.
    QVERIFY2(m_bus.start(&error), qPrintable(error));
}

void TstClockSetter::setClock_data()
{
    QTest::addColumn<Service>("service");
    QTest::addColumn<bool>("ntp");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("directWorks");
    QTest::addColumn<ClockSetResult>("result");
    QTest::addColumn<int>("setTimeCalls");
    QTest::addColumn<int>("directCalls");
    QTest::addColumn<int>("authDelayMs");

    QTest::newRow("timedated sets it")
        << Service::Timedated << false << 0 << true << ClockSetResult::Set << 1 << 0 << 0;
    // With NTP on, no SetTime call is made and the result is KeptByNtp.
    QTest::newRow("NTP keeps the clock")
        << Service::Timedated << true << 0 << true << ClockSetResult::KeptByNtp << 0 << 0 << 0;
    // The clock is set to the time asked for plus the time the user took to answer.
    QTest::newRow("timedated sets it after the user's answer")
        << Service::Timedated << false << 0 << true << ClockSetResult::Set << 1 << 0 << 1500;
    // With one refusal, the fake turns down the single SetTime call. The result is Refused, and
    // the direct setter is not tried.
    QTest::newRow("timedated refuses")
        << Service::Timedated << false << 1 << true << ClockSetResult::Refused << 1 << 0 << 0;
    // Without timedated, or without a bus, the direct setter is called exactly once. Its return
    // value alone decides between Set and Refused.
    QTest::newRow("no timedated: directly")
        << Service::Missing << false << 0 << true << ClockSetResult::Set << 0 << 1 << 0;
    QTest::newRow("no timedated, kernel refuses")
        << Service::Missing << false << 0 << false << ClockSetResult::Refused << 0 << 1 << 0;
    QTest::newRow("no bus: directly")
        << Service::NoBus << false << 0 << true << ClockSetResult::Set << 0 << 1 << 0;
    QTest::newRow("no bus, kernel refuses")
        << Service::NoBus << false << 0 << false << ClockSetResult::Refused << 0 << 1 << 0;
}

void TstClockSetter::setClock()
{
    QFETCH(Service, service);
    QFETCH(bool, ntp);
    QFETCH(int, refusals);
    QFETCH(bool, directWorks);
    QFETCH(ClockSetResult, result);
    QFETCH(int, setTimeCalls);
    QFETCH(int, directCalls);
    QFETCH(int, authDelayMs);

    FakeTimedate1 timedated;
    if (service == Service::Timedated) {
        QString error;
        QVERIFY2(timedated.start(m_bus, {.ntp = ntp, .refusals = refusals, .authDelayMs = authDelayMs}, &error),
                 qPrintable(error));
    }
    // A QDBusConnection by a name that was never connected stands for having no bus.
    const QDBusConnection bus = service == Service::NoBus
                                    ? QDBusConnection(QStringLiteral("no such connection"))
                                    : m_bus.connection();
    QList<qint64> direct;
    // The direct setter records each microsecond value it is given and answers with the row's
    // directWorks.
    TimedatedClockSetter setter(bus, [&](qint64 usec) {
        direct.append(usec);
        return directWorks;
    });

    // The time asked for is "now" plus an hour, so that what timedated would
    // set can be checked against the real clock.
    const qint64 asked = QDateTime::currentMSecsSinceEpoch() * 1000 + 3600LL * 1000000;
    std::optional<ClockSetResult> got;
    int reports = 0;
    setter.setClock(asked, [&](ClockSetResult r) {
        got = r;
        ++reports;
    });
    // The result must arrive later, from the event loop, never from inside setClock itself.
    QVERIFY2(!got, "reported before setClock returned");
    QTRY_VERIFY(got.has_value());
    QCOMPARE(*got, result);

    const QList<FakeTimedate1::SetTimeCall> calls = timedated.calls();
    QCOMPARE(calls.size(), setTimeCalls);
    for (const FakeTimedate1::SetTimeCall& c : calls) {
        // Relative, so that timedated reads its clock after the authorisation.
        QVERIFY(c.relative);
        // The relative step is applied at timedated's own now, after the authorisation delay. With
        // 1500 ms, the applied time should be asked + 1500000 µs, within half a second either way.
        const qint64 off = c.appliedUsec - (asked + qint64(authDelayMs) * 1000);
        QVERIFY2(qAbs(off) < 500000, qPrintable(QString::number(off)));
        QVERIFY(c.interactive);
        QVERIFY(c.interactiveFlag);
        QCOMPARE(c.accepted, result == ClockSetResult::Set);
    }
    QCOMPARE(direct.size(), directCalls);
    // The direct setter gets the asked time unchanged, with no delay added.
    for (qint64 usec : std::as_const(direct))
        QCOMPARE(usec, asked);

    // Pending events are run once more so that a second report, if there were one, would be
    // counted.
    QCoreApplication::processEvents();
    QCOMPARE(reports, 1);
}

void TstClockSetter::synchronised_data()
{
    QTest::addColumn<Service>("service");
    QTest::addColumn<bool>("synchronised");
    QTest::addColumn<bool>("answer");
    QTest::newRow("synchronised") << Service::Timedated << true << true;
    QTest::newRow("not synchronised") << Service::Timedated << false << false;
    QTest::newRow("no timedated") << Service::Missing << false << false;
    QTest::newRow("no bus") << Service::NoBus << false << false;
}

void TstClockSetter::synchronised()
{
    QFETCH(Service, service);
    QFETCH(bool, synchronised);
    QFETCH(bool, answer);
    FakeTimedate1 timedated;
    if (service == Service::Timedated) {
        QString error;
        QVERIFY2(timedated.start(m_bus, {.ntp = true, .synchronised = synchronised}, &error), qPrintable(error));
    }
    const QDBusConnection bus = service == Service::NoBus
                                    ? QDBusConnection(QStringLiteral("no such connection"))
                                    : m_bus.connection();
    // The direct setter is not expected to matter to this answer, so it simply refuses.
    TimedatedClockSetter setter(bus, [](qint64) { return false; });
    std::optional<bool> got;
    // A missing timedated or bus is expected to answer false rather than leave the callback
    // uncalled.
    setter.askSynchronised([&](bool s) { got = s; });
    QTRY_VERIFY(got.has_value());
    QCOMPARE(*got, answer);
}

QTEST_GUILESS_MAIN(TstClockSetter)
#include "tst_clocksetter.moc"
