// Recovery under a kill at every durable write: a recorded run is stopped at
// one write point after another (the fault point throws out of the engine, as
// a kill would stop it there), then a fresh engine starts over the same files.

#include "common/faultpoint.h"
#include "common/paths.h"
#include "log/backup.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/logrows.h"
#include "support/testenv.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

#include <optional>

namespace {

constexpr qint64 MiB = 1024 * 1024;
// The most traffic the scenario runs between two backups (or a backup and a
// connection's start): what a kill may lose.
constexpr qint64 kBackupWindow = 260000;

struct Killed
{
};

QString stored(const QString& key, const QString& name)
{
    Registry hive(AppPaths::fromEnvironment().registryFolder());
    RegValue v;
    if (!hive.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, name, v))
        return QStringLiteral("<missing>");
    return v.text;
}

// Follows the writes as they reach the disk, independently of how the engine
// tells a logged connection from a lost one: a key write that changes the
// start stamp (or the log position beside it) begins a connection, a
// committed row logs the connection the key holds. Stops the run at the
// write numbered `killAt`.
struct WriteWatch
{
    int count = 0;
    int killAt = -1;
    QString stamp;  // firstDate firstTime logLastID on disk
    bool keyConnectionLogged = false;
    QStringList points;  // what each write was

    static WriteWatch*& current()
    {
        static WriteWatch* w = nullptr;
        return w;
    }
    static void hit(const char* where)
    {
        WriteWatch& w = *current();
        const QString what = QString::fromLatin1(where);
        if (what == QLatin1String("key file replaced")) {
            const QString key = programKey();
            const QString now = stored(key, QStringLiteral("firstDate")) + QLatin1Char(' ')
                                + stored(key, QStringLiteral("firstTime")) + QLatin1Char(' ')
                                + stored(key, QStringLiteral("logLastID"));
            if (now != w.stamp) {
                w.stamp = now;
                w.keyConnectionLogged = false;
            }
        } else {
            w.keyConnectionLogged = true;
        }
        w.points << what;
        if (w.count++ == w.killAt)
            throw Killed{};
    }
    bool haveConnection() const { return !stamp.isEmpty() && !stamp.startsWith(QLatin1String("<missing>")); }
};

struct Scenario
{
    FakeClock clock;
    qint64 fed = 0;  // bytes the adapter counted while the tool metered it

    void traffic(EngineDesk& d, qint64 rx, qint64 tx)
    {
        fed += rx + tx;
        d.traffic(rx, tx);
    }

    // A first run on an empty log with two line drops (the second connection
    // ends in the second it began, so the third shares its start stamp),
    // backups, then a clean exit or a kill; then a run that answers the
    // restore question Yes and exits cleanly.
    void run(bool cleanExit)
    {
        {
            EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"), 5 * MiB, MiB)}, MessageBoxes::Answer::Yes);
            QVERIFY(d.core->startUp(QString()));
            traffic(d, 0, 0);  // the start-up's absolute counters fall back once
            clock.advanceSecs(4);
            traffic(d, 100000, 20000);
            clock.advanceSecs(4);
            traffic(d, 120000, 0);
            d.core->BackupConnection();
            clock.advanceSecs(4);
            traffic(d, 80000, 10000);
            d.core->BackupConnection();
            clock.advanceSecs(3);
            d.lineDrop();  // connection 1 is logged
            traffic(d, 60000, 6000);
            d.core->BackupConnection();
            d.lineDrop();  // connection 2 ends in the second it began
            clock.advanceSecs(4);
            traffic(d, 90000, 9000);
            d.core->BackupConnection();
            clock.advanceSecs(3);
            traffic(d, 70000, 0);
            clock.advanceSecs(2);
            if (cleanExit)
                d.core->shutDown();
        }
        clock.advanceSecs(40);
        {
            EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"), 9 * MiB, MiB)}, MessageBoxes::Answer::Yes);
            QVERIFY(d.core->startUp(QString()));
            traffic(d, 0, 0);
            clock.advanceSecs(5);
            traffic(d, 40000, 4000);
            d.core->BackupConnection();
            clock.advanceSecs(2);
            d.core->shutDown();
        }
    }
};

int countWrites(bool cleanExit)
{
    TestEnv env;
    WriteWatch watch;
    WriteWatch::current() = &watch;
    FaultPoint::setHandler(&WriteWatch::hit);
    Scenario s;
    s.run(cleanExit);
    FaultPoint::setHandler(nullptr);
    return watch.count;
}

qint64 sumVolumes(const QList<ConnectionRecord>& rows)
{
    qint64 sum = 0;
    for (const auto& r : rows)
        sum += r.Volumen.value_or(0);
    return sum;
}

// Whether a total shown as "12,34 MB " stands for `bytes`: the megabytes to
// two places, rounded either way.
bool showsMegaBytes(const QString& shown, qint64 bytes)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+),(\\d\\d) MB $"));
    const QRegularExpressionMatch m = form.match(shown);
    if (!m.hasMatch())
        return false;
    const qint64 hundredths = m.captured(1).toLongLong() * 100 + m.captured(2).toLongLong();
    return std::abs(double(hundredths) - double(bytes) * 100 / MiB) <= 0.5;
}

QString logFile()
{
    return AppPaths::fromEnvironment().appPath() + QStringLiteral("icdb.mdb");
}

} // namespace

class TstRecovery : public QObject
{
    Q_OBJECT

private slots:
    void killAtEveryWrite_data()
    {
        QTest::addColumn<bool>("cleanExit");
        QTest::addColumn<int>("killAt");
        QTest::addColumn<bool>("restore");
        for (const bool clean : {true, false}) {
            const int writes = countWrites(clean);
            QVERIFY(writes > 20);
            for (int i = 0; i < writes; ++i) {
                for (const bool yes : {true, false}) {
                    QTest::addRow("%s, write %d, %s", clean ? "clean exit" : "killed", i, yes ? "Yes" : "No")
                        << clean << i << yes;
                }
            }
        }
    }
    void killAtEveryWrite()
    {
        QFETCH(bool, cleanExit);
        QFETCH(int, killAt);
        QFETCH(bool, restore);

        TestEnv env;
        WriteWatch watch;
        watch.killAt = killAt;
        WriteWatch::current() = &watch;
        FaultPoint::setHandler(&WriteWatch::hit);
        Scenario s;
        bool killed = false;
        try {
            s.run(cleanExit);
        } catch (const Killed&) {
            killed = true;
        }
        FaultPoint::setHandler(nullptr);
        QVERIFY(killed);
        const QString where = QStringLiteral("after write %1 (%2) stamp %4 of %3")
                                  .arg(killAt)
                                  .arg(watch.points.last())
                                  .arg(watch.points.join(QStringLiteral(", ")), watch.stamp);

        const QList<ConnectionRecord> before = QFileInfo::exists(logFile()) ? logRows(logFile()) : QList<ConnectionRecord>{};
        const bool lost = stored(programKey(), QStringLiteral("appExitOK")) == QLatin1String("0")
                          && watch.haveConnection() && !watch.keyConnectionLogged;

        // The next start, with no traffic of its own, and a clean exit.
        s.clock.advanceSecs(60);
        EngineDesk d(s.clock, {adapter(7, QStringLiteral("eth0"), 3 * MiB, MiB)},
                     restore ? MessageBoxes::Answer::Yes : MessageBoxes::Answer::No);
        QVERIFY(d.core->startUp(QString()));
        QVERIFY2(d.offered() == lost, qPrintable(QStringLiteral("offer %1 %2").arg(d.offered()).arg(where)));
        QVERIFY2(!d.boxes.captions.contains(QStringLiteral("ERROR !")), qPrintable(d.boxes.texts.join(QStringLiteral(" | "))));
        QVERIFY2(!d.boxes.texts.contains(QStringLiteral("Error reading Registry-Key !")), qPrintable(where));
        d.traffic(0, 0);
        const TickFigures shown = d.display.figures.last();
        d.core->shutDown();

        const QList<ConnectionRecord> rows = logRows(logFile());
        const bool restored = lost && restore;
        // This run's own connection is logged last, empty.
        QCOMPARE(rows.size(), before.size() + (restored ? 1 : 0) + 1);
        QCOMPARE(rows.last().Volumen, qint64(0));
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(rows[i].Volumen, before[i].Volumen);

        for (int i = 0; i < rows.size(); ++i) {
            const ConnectionRecord& r = rows[i];
            QVERIFY2(r.Dauer.value_or(-1) >= 0, qPrintable(where));
            QVERIFY2(*r.Ende >= *r.Beginn, qPrintable(where));  // all on one day
            for (int j = 0; j < i; ++j) {
                const bool doubled = r.Volumen.value_or(0) > 0 && r.Volumen == rows[j].Volumen
                                     && r.VolumenRX == rows[j].VolumenRX && r.Beginn == rows[j].Beginn;
                QVERIFY2(!doubled, qPrintable(QStringLiteral("rows %1 and %2 %3").arg(j).arg(i).arg(where)));
            }
        }

        const qint64 logged = sumVolumes(rows);
        QVERIFY2(logged <= s.fed, qPrintable(where));
        if (!lost || restore) {
            QVERIFY2(logged >= s.fed - kBackupWindow,
                     qPrintable(QStringLiteral("logged %1 of %2 %3").arg(logged).arg(s.fed).arg(where)));
        } else {
            QCOMPARE(logged, sumVolumes(before));
        }
        // The totals the start shows include the restored row; all of it is today and this period.
        const qint64 earlier = logged;  // this run's own row is empty
        QVERIFY2(showsMegaBytes(shown.display.lblTotalHeute, earlier),
                 qPrintable(shown.display.lblTotalHeute + QStringLiteral(" for %1 bytes").arg(earlier)));
        QVERIFY2(showsMegaBytes(shown.display.lblTotalAMon, earlier),
                 qPrintable(shown.display.lblTotalAMon + QStringLiteral(" for %1 bytes").arg(earlier)));
    }

    // An exit (or a backup) before the first tick after the start: the start-up
    // tick's absolute counters are no traffic of this run.
    void exitBeforeTheFirstTickLogsNoTraffic()
    {
        TestEnv env;
        FakeClock clock;
        EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"), 5 * MiB, MiB)}, MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        clock.advanceSecs(1);
        d.core->BackupConnection();
        QCOMPARE(stored(programKey(), QStringLiteral("lastVol")), QStringLiteral("0"));
        d.core->shutDown();
        const auto rows = logRows(logFile());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].Volumen, qint64(0));
    }

    // A "/DEV" run that declined its log and was killed leaves its connection
    // in its own key; the next normal start offers nothing.
    void devRunDoesNotLeak()
    {
        TestEnv env;
        FakeClock clock;
        {
            EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"), 5 * MiB, MiB)}, MessageBoxes::Answer::Yes);
            QVERIFY(d.core->startUp(QString()));
            clock.advanceSecs(30);
            d.core->shutDown();
        }
        {
            EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"), 5 * MiB, MiB)}, MessageBoxes::Answer::Yes);
            d.boxes.answers.insert(EngineDesk::createLogCaption(), MessageBoxes::Answer::No);
            clock.advanceSecs(60);
            QVERIFY(d.core->startUp(QStringLiteral("/DEV")));
            QVERIFY(d.core->log().dbMissing());
            d.traffic(0, 0);
            d.traffic(300000, 3000);
            clock.advanceSecs(10);
            d.core->BackupConnection();
        }  // killed
        QCOMPARE(stored(recoveryKey(true), QStringLiteral("appExitOK")), QStringLiteral("0"));
        QCOMPARE(stored(recoveryKey(true), QStringLiteral("lastVol")), QStringLiteral("303000"));
        QCOMPARE(stored(programKey(), QStringLiteral("appExitOK")), QStringLiteral("1"));

        clock.advanceSecs(60);
        EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"), 5 * MiB, MiB)}, MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        QVERIFY(!d.offered());
        d.core->shutDown();
        const auto rows = logRows(logFile());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(sumVolumes(rows), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TstRecovery)
#include "tst_recovery.moc"
