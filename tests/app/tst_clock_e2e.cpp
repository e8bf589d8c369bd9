// The real program under a wall clock that moves (libfaketime, the boot clock
// left alone), in a network namespace whose veth pair carries only the bytes
// the test pushes. One run per case: the line drops (the pair is created
// anew) to begin the measured connection at a chosen wall-clock time, traffic
// flows, the clock moves (or the summer time ends by itself), more traffic,
// and a termination signal ends the connection. The rows it leaves have the
// seconds that really passed as their Dauer, the kernel's bytes, and no row
// is logged twice. The tick's own table (tst_metertick) covers the same
// cases under a scripted clock, step by step.
// Needs root, iproute2, Xvfb, xdotool and libfaketime; skips without them.

#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/accessibility.h"
#include "support/faketimedate1.h"
#include "support/logrows.h"
#include "support/netns.h"
#include "support/programprocess.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/xserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimeZone>
#include <QtTest>

#include <memory>

namespace {

constexpr int kDeadlineMs = 30000;
const QString kFakeTimeLib = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");

} // namespace

class TstClockE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void movedClock_data();
    void movedClock();
    void jumpAcrossTheBillingDayAndBack();

private:
    // The program's wall clock shows `wall` from now on and runs on in real time.
    bool setFakeClock(const QDateTime& wall);
    // The environment that puts the program under the test's wall clock.
    QProcessEnvironment fakeTimeEnvironment() const;
    bool push(quint64 bytes, NetNs::Direction direction);

    std::unique_ptr<NetNs> m_ns;
    std::unique_ptr<XServer> m_x;
    QString m_fakeTimeFile;
    QTemporaryDir m_dir;
};

void TstClockE2e::initTestCase()
{
    m_ns = NetNs::fromEnvironment();
    if (const QString why = e2eUnavailableReason(m_ns.get()); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!QFile::exists(kFakeTimeLib))
        QSKIP("needs libfaketime");
    m_x = std::make_unique<XServer>();
    QString error;
    QVERIFY2(m_x->start({}, &error), qPrintable(error));
    m_fakeTimeFile = m_dir.filePath(QStringLiteral("faketime.rc"));
}

void TstClockE2e::cleanupTestCase()
{
    m_x.reset();
}

bool TstClockE2e::setFakeClock(const QDateTime& wall)
{
    // Read at every call of the program's clock: replaced whole, never half written.
    QSaveFile f(m_fakeTimeFile);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const qint64 offset = QDateTime::currentSecsSinceEpoch() - wall.toSecsSinceEpoch();
    f.write((offset <= 0 ? "+" : "-") + QByteArray::number(qAbs(offset)) + '\n');
    return f.commit();
}

QProcessEnvironment TstClockE2e::fakeTimeEnvironment() const
{
    QProcessEnvironment fake;
    fake.insert(QStringLiteral("LD_PRELOAD"), kFakeTimeLib);
    fake.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), m_fakeTimeFile);
    fake.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    // Without these, D-Bus's and some of Qt's timed waits return at once.
    fake.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    fake.insert(QStringLiteral("FAKETIME_FORCE_MONOTONIC_FIX"), QStringLiteral("0"));
    fake.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
    fake.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    return fake;
}

bool TstClockE2e::push(quint64 bytes, NetNs::Direction direction)
{
    QString error;
    if (m_ns->pushBytes(bytes, direction, &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

// `at`: the wall clock when the measured connection begins; `jump`: seconds
// the clock is moved by in its midst (0: it only runs); `after`: the backup's
// "lastDate lastTime" once the program has seen the move; `rows`: the
// measured connection's rows, "Datum Beginn Ende" as patterns.
void TstClockE2e::movedClock_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<qint64>("jump");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("rows");

    const QTimeZone berlin("Europe/Berlin");
    // 03:00 summer time becomes 02:00 winter time.
    QTest::newRow("summer time ends")
        << QDateTime(QDate(2026, 10, 25), QTime(0, 59, 55), QTimeZone::utc()).toTimeZone(berlin) << qint64(0)
        << "25.10.2026 02:00:.." << QStringList{QStringLiteral("25.10.2026 02:59:5. 02:00:..")};
    QTest::newRow("clock set back two hours")
        << QDateTime(QDate(2026, 12, 17), QTime(12, 0), berlin) << qint64(-7200) << "17.12.2026 10:00:.."
        << QStringList{QStringLiteral("17.12.2026 12:00:.. 10:00:..")};
    QTest::newRow("clock set forward one day")
        << QDateTime(QDate(2026, 12, 17), QTime(12, 0), berlin) << qint64(86400) << "18.12.2026 12:00:.."
        << QStringList{QStringLiteral("17.12.2026 12:00:.. 12:00:..")};
    // Split at the new period's first midnight, each part with the time that passed in it.
    QTest::newRow("clock set forward across the billing day")
        << QDateTime(QDate(2026, 12, 31), QTime(23, 59), berlin) << qint64(3600) << "01.01.2027 00:59:.."
        << QStringList{QStringLiteral("31.12.2026 23:59:.. 00:00:00"), QStringLiteral("01.01.2027 00:00:00 00:59:..")};
}

void TstClockE2e::movedClock()
{
    QFETCH(QDateTime, at);
    QFETCH(qint64, jump);
    QFETCH(QString, after);
    QFETCH(QStringList, rows);

    TestEnv env;
    const AppPaths paths = AppPaths::fromEnvironment();
    QFile::setPermissions(env.runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(prepareProgramFiles(*m_ns, paths, {{QStringLiteral("BAKInt"), QStringLiteral("2")}}, true) > 0);
    // Started an hour before, on the same day and in the same period.
    QVERIFY(setFakeClock(at.addSecs(-3600)));
    ProgramProcess program(*m_x, QStringLiteral(PEGELWART_EXE), env.root() + QStringLiteral("/pegelwart.out"));
    QVERIFY(program.start(fakeTimeEnvironment()));
    const auto backupShows = [&](qint64 rx, qint64 tx) {
        return programValue(paths, QStringLiteral("lastVolRX")) == QString::number(rx) &&
               programValue(paths, QStringLiteral("lastVolTX")) == QString::number(tx);
    };
    QVERIFY2(QTest::qWaitFor([&] { return backupShows(0, 0); }, kDeadlineMs), qPrintable(program.output()));
    const QString logFile = paths.appPath() + QStringLiteral("icdb.mdb");

    // The line drops: the measured connection begins.
    QVERIFY(setFakeClock(at));
    QElapsedTimer real;
    real.start();
    QString error;
    QVERIFY2(m_ns->recreateVeth(&error), qPrintable(error));
    QVERIFY2(QTest::qWaitFor([&] { return logRows(logFile).size() == 1; }, kDeadlineMs), qPrintable(program.output()));
    QVERIFY(push(10000, NetNs::Direction::In));
    QVERIFY(push(3000, NetNs::Direction::Out));
    QVERIFY2(QTest::qWaitFor([&] { return backupShows(10000, 3000); }, kDeadlineMs), qPrintable(program.output()));

    const QRegularExpression afterPattern(QLatin1Char('^') + after + QLatin1Char('$'));
    const auto backupStamps = [&] {
        return programValue(paths, QStringLiteral("lastDate")) + QLatin1Char(' ') +
               programValue(paths, QStringLiteral("lastTime"));
    };
    if (jump != 0) {
        // The backup after a jump writes the new clock's stamps, though no figure changed.
        QVERIFY(setFakeClock(at.addMSecs(real.elapsed()).addSecs(jump)));
        QVERIFY2(QTest::qWaitFor([&] { return afterPattern.match(backupStamps()).hasMatch(); }, kDeadlineMs),
                 qPrintable(backupStamps()));
    } else {
        // The summer time ends five seconds after `at`, by itself.
        QVERIFY(QTest::qWaitFor([&] { return real.elapsed() > 6000; }, kDeadlineMs));
    }
    QVERIFY(push(20000, NetNs::Direction::In));
    QVERIFY(push(4000, NetNs::Direction::Out));
    const bool split = rows.size() > 1;
    QVERIFY2(QTest::qWaitFor([&] { return split ? backupShows(20000, 4000) : backupShows(30000, 7000); },
                             kDeadlineMs),
             qPrintable(program.output()));
    QVERIFY2(afterPattern.match(backupStamps()).hasMatch(), qPrintable(backupStamps()));

    program.process().terminate();
    QVERIFY(program.process().waitForFinished(15000));
    const qint64 passedMs = real.elapsed();
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(programValue(paths, QStringLiteral("appExitOK")), QStringLiteral("1"));

    const QList<ConnectionRecord> logged = logRows(logFile);
    QCOMPARE(logged.size(), 1 + rows.size());
    QSet<QString> starts;
    for (const ConnectionRecord& r : logged) {
        QVERIFY(*r.Dauer >= 0);
        const QString start = r.Datum->toString(Qt::ISODate) + r.Beginn->toString(Qt::ISODate);
        QVERIFY2(!starts.contains(start), qPrintable(start));
        starts.insert(start);
    }
    qint64 dauer = 0;
    qint64 rx = 0;
    qint64 tx = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ConnectionRecord& r = logged[i + 1];
        const QString got = r.Datum->toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') +
                            r.Beginn->toString(Qt::ISODate) + QLatin1Char(' ') + r.Ende->toString(Qt::ISODate);
        QVERIFY2(QRegularExpression(QLatin1Char('^') + rows[i] + QLatin1Char('$')).match(got).hasMatch(),
                 qPrintable(got));
        dauer += *r.Dauer;
        rx += *r.VolumenRX;
        tx += *r.VolumenTX;
    }
    // The seconds that really passed, give or take the tick that saw the drop.
    QVERIFY2(qAbs(dauer * 1000 - passedMs) <= 2000,
             qPrintable(QStringLiteral("Dauer %1 s, %2 ms passed").arg(dauer).arg(passedMs)));
    QCOMPARE(rx, qint64(m_ns->counter(m_ns->ifName(), QStringLiteral("rx_bytes"))));
    QCOMPARE(tx, qint64(m_ns->counter(m_ns->ifName(), QStringLiteral("tx_bytes"))));
    QCOMPARE(rx, qint64(30000));
}

// 4000 MB logged on 05.12., 5000 MB free a month from the 1st. At 20.12.
// 12:00 the clock goes to 04.01. and back ten seconds later: by the time that
// passed, January never began. The main window shows December's 4000 MB and
// 1000 MB free (read as a screen reader reads it), and no row is logged in
// January; the connection cut at the jump stays in December.
void TstClockE2e::jumpAcrossTheBillingDayAndBack()
{
    if (const QString why = AccessibilityBus::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TestEnv env;
    const AppPaths paths = AppPaths::fromEnvironment();
    QFile::setPermissions(env.runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(prepareProgramFiles(*m_ns, paths,
                                {{QStringLiteral("BAKInt"), QStringLiteral("2")},
                                 {QStringLiteral("FreiVol"), QStringLiteral("5000")},
                                 {QStringLiteral("AbTag"), QStringLiteral("1.")}},
                                true) > 0);
    const QString logFile = paths.appPath() + QStringLiteral("icdb.mdb");
    {
        ScriptedMessageBoxes boxes;
        LogDatabase log(boxes);
        log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
        ConnectionRecord r;
        r.Datum = QDate(2026, 12, 5);
        r.Beginn = QTime(10, 0);
        r.Ende = QTime(11, 0);
        r.Dauer = 3600;
        r.VolumenRX = 4000LL * 1024 * 1024;
        r.VolumenTX = 0;
        r.Volumen = r.VolumenRX;
        r.PreisMB = r.Kosten = 0.0;
        r.Interface = m_ns->ifName();
        QVERIFY(log.appendRow(r).ok());
    }

    PrivateBus bus;
    QString error;
    QVERIFY2(bus.start(&error), qPrintable(error));
    AccessibilityBus a11y(bus);
    QVERIFY2(a11y.start(*m_x, &error), qPrintable(error));

    const QTimeZone berlin("Europe/Berlin");
    const QDateTime noon(QDate(2026, 12, 20), QTime(12, 0), berlin);
    QVERIFY(setFakeClock(noon.addSecs(-20)));
    ProgramProcess program(*m_x, QStringLiteral(PEGELWART_EXE),
                           env.root() + QStringLiteral("/pegelwart.out"));
    QVERIFY(program.start(a11y.environment(fakeTimeEnvironment())));
    const auto started = [&] {
        return programValue(paths, QStringLiteral("firstDate")) + QLatin1Char(' ') +
               programValue(paths, QStringLiteral("firstTime"));
    };
    QVERIFY2(QTest::qWaitFor([&] { return started().startsWith(QLatin1String("20.12.2026 11:59:")); },
                             kDeadlineMs),
             qPrintable(started() + program.output()));

    QVERIFY(setFakeClock(QDateTime(QDate(2027, 1, 4), QTime(12, 0), berlin)));
    QElapsedTimer real;
    real.start();
    // The split: the connection running at the jump is logged, the next begins at the billing day.
    QVERIFY2(QTest::qWaitFor([&] { return started() == QLatin1String("01.01.2027 00:00:00"); }, kDeadlineMs),
             qPrintable(started() + program.output()));
    QVERIFY(QTest::qWaitFor([&] { return real.elapsed() >= 10000; }, kDeadlineMs));
    QVERIFY(setFakeClock(noon.addMSecs(real.elapsed())));
    // The running connection begins when the boot clock says it did: at noon, give or take the tick.
    const QRegularExpression restamped(QStringLiteral("^20\\.12\\.2026 1[12]:[05]\\d:\\d\\d$"));
    QVERIFY2(QTest::qWaitFor([&] { return restamped.match(started()).hasMatch(); }, kDeadlineMs),
             qPrintable(started() + program.output()));

    const AtspiWalk walk = a11y.walk(program.process().processId(), {}, 10);
    QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
    QStringList labels;
    for (const auto& item : walk.inventory) {
        const QJsonObject o = item.toObject();
        if (o.value(QStringLiteral("window")).toString() == QLatin1String("Pegelwart") &&
            o.value(QStringLiteral("role")).toString() == QLatin1String("label"))
            labels << o.value(QStringLiteral("name")).toString().trimmed();
    }
    // The month's total and the free volume left; received alone is the same 4000 MB.
    QVERIFY2(labels.count(QStringLiteral("4000,00 MB")) >= 2, qPrintable(labels.join(QLatin1Char('|'))));
    QVERIFY2(labels.contains(QStringLiteral("1000,00 MB")), qPrintable(labels.join(QLatin1Char('|'))));

    program.process().terminate();
    QVERIFY(program.process().waitForFinished(15000));
    QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    const QList<ConnectionRecord> logged = logRows(logFile);
    QStringList got;
    for (const ConnectionRecord& r : logged)
        got << r.Datum->toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') +
                   r.Beginn->toString(Qt::ISODate) + QLatin1Char(' ') + r.Ende->toString(Qt::ISODate);
    QCOMPARE(got.size(), 3);
    QVERIFY2(got[1].startsWith(QLatin1String("20.12.2026 11:59:")) &&
                 got[1].endsWith(QLatin1String(" 00:00:00")),
             qPrintable(got.join(QLatin1Char('|'))));
    QVERIFY2(restamped.match(got[2].left(19)).hasMatch(), qPrintable(got.join(QLatin1Char('|'))));
    for (const ConnectionRecord& r : logged)
        QVERIFY2(*r.Datum < QDate(2027, 1, 1), qPrintable(got.join(QLatin1Char('|'))));
}

int main(int argc, char** argv)
{
    return NetNs::runInside(argc, argv, [](int c, char** v) {
        QCoreApplication app(c, v);
        TstClockE2e test;
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_clock_e2e.moc"
