// Start-up and shut-down over a scripted desk: a real hive, a real log, a
// scripted interface table, clock and user.

#include "common/faultpoint.h"
#include "common/paths.h"
#include "engine/appcore.h"
#include "engine/commandline.h"
#include "engine/singleinstance.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/logfiles.h"
#include "support/logrows.h"
#include "support/recordingdisplay.h"
#include "support/scriptediftable.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <csignal>
#include <functional>
#include <optional>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// One process of the tool: a user who answers as scripted, eth0 (the one a
// fresh start meters) and wlan0.
struct Desk : EngineDeskWith<ScriptedMessageBoxes>
{
    // eth0 starts with non-zero counters and wlan0 with none; the order of the list follows the
    // adapters' numbers.
    explicit Desk(FakeClock& clock)
        : EngineDeskWith(clock,
                         {adapter(2, QStringLiteral("eth0"), 5 * MiB, MiB), adapter(3, QStringLiteral("wlan0"), 0, 0)})
    {
    }
    QStringList captions() const
    {
        // The captions of every box shown so far, in order, so a test can check which dialogs a
        // run produced.
        QStringList c;
        for (const auto& b : boxes.shown)
            c << b.caption;
        return c;
    }
};

QString appPath()
{
    return AppPaths::fromEnvironment().appPath();
}

Registry hive()
{
    return Registry(AppPaths::fromEnvironment().registryFolder());
}

// Reads one value of the program key from the hive the tool uses; an absent value reads as
// "<missing>", so it never compares equal to a stored empty text.
QString reg(const QString& name)
{
    RegValue v;
    if (!hive().ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, v))
        return QStringLiteral("<missing>");
    return v.text;
}

void store(const QString& name, const QString& text)
{
    // The key is created first, because writing a value into a key that does not exist would fail.
    Registry r = hive();
    r.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
    QVERIFY(r.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, RegValue::fromText(text)));
}

QList<ConnectionRecord> loggedRows(const QString& file = QStringLiteral("icdb.mdb"))
{
    // Opened with boxes that hold no answers, so rows can be read after a run without touching the
    // run's own scripted user.
    ScriptedMessageBoxes boxes;
    LogDatabase log(boxes);
    log.OpenLogDatabase(appPath(), file);
    return logRows(log);
}

// A log with one connection from the day before.
void seedLog()
{
    ScriptedMessageBoxes boxes;
    // Answers Yes to the question of creating the log when it does not exist yet.
    boxes.queueAnswer(MessageBoxes::Answer::Yes);
    LogDatabase log(boxes);
    log.OpenLogDatabase(appPath(), QStringLiteral("icdb.mdb"));
    ConnectionRecord r;
    // The row is dated a day before the fake clock's day, so it never counts toward today's
    // totals.
    r.Datum = QDate(2026, 12, 16);
    r.Beginn = QTime(9, 0, 0);
    r.Ende = QTime(9, 30, 0);
    r.Dauer = 1800;
    r.VolumenRX = 2000;
    r.VolumenTX = 1000;
    r.Volumen = 3000;
    r.PreisMB = r.Kosten = 0.0;
    r.Interface = QStringLiteral("eth0");
    QVERIFY(log.appendRow(r));
}

// The exact question both exit commands must ask.
const QString kConfirm = QStringLiteral(
    "Wollen Sie den Pegelwart wirklich beenden ?\nEs werden dann keine Verbindungen mehr protokolliert !");

} // namespace

class TstAppCore : public QObject
{
    Q_OBJECT

private slots:
    void startAndCleanExit()
    {
        TestEnv env;
        FakeClock clock;
        Desk d(clock);
        // A fresh environment has no log, so the start asks once whether to create it.
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);  // create the log
        QVERIFY(d.core->startUp(QString()));

        // While running, appExitOK is "0"; only a clean exit sets it to "1", and a crash leaves it
        // at "0".
        QCOMPARE(reg(QStringLiteral("appExitOK")), QStringLiteral("0"));
        QCOMPARE(reg(QStringLiteral("firstDate")), QStringLiteral("17.12.2026"));
        QCOMPARE(reg(QStringLiteral("firstTime")), QStringLiteral("12:00:00"));
        QCOMPARE(d.display.figures.size(), 1);
        QVERIFY(d.display.events.isEmpty());
        QVERIFY(d.core->readIfTimer().isActive());
        // Without stored settings the meter samples every 500 ms and backs up every 10 s.
        QCOMPARE(d.core->readIfTimer().interval(), 500);
        QVERIFY(d.core->backupTimer().isActive());
        QCOMPARE(d.core->backupTimer().interval(), 10000);
        QVERIFY(QFileInfo::exists(appPath() + QStringLiteral("icdb.mdb")));

        d.traffic(3000, 1000);
        // A setting accepted while running must survive the exit in the hive.
        d.core->optionsReactions().textAccepted(TextSetting::GrundGeb, QStringLiteral("12,50"));
        clock.advanceSecs(65);
        QSignalSpy quit(d.core.get(), &AppCore::quitRequested);
        d.core->shutDown();
        // A second shutDown does nothing, so quitRequested is emitted once.
        d.core->shutDown();  // runs once

        QCOMPARE(quit.size(), 1);
        QVERIFY(!d.core->readIfTimer().isActive());
        QVERIFY(!d.core->backupTimer().isActive());
        QCOMPARE(reg(QStringLiteral("appExitOK")), QStringLiteral("1"));
        // lastVol is the 3000 received plus the 1000 sent; lastTime is 12:00:00 plus the 65 s
        // advanced.
        QCOMPARE(reg(QStringLiteral("lastVol")), QStringLiteral("4000"));
        QCOMPARE(reg(QStringLiteral("lastTime")), QStringLiteral("12:01:05"));
        QCOMPARE(reg(QStringLiteral("GrundGeb")), QStringLiteral("12,50"));
        QCOMPARE(d.display.events, QStringList{QStringLiteral("removeTrayIcon")});
        const auto rows = loggedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].Beginn, QTime(12, 0, 0));
        QCOMPARE(rows[0].Ende, QTime(12, 1, 5));
        QCOMPARE(rows[0].VolumenRX, qint64(3000));
        QCOMPARE(rows[0].VolumenTX, qint64(1000));
        // Taking the instance lock after shutDown must succeed.
        QVERIFY(!TakeInstanceLock(env.runtimeDir()).otherInstance);  // the lock is released
    }

    // Killed after a logged connection and a backup: the next start offers
    // the lost connection before it sums the totals, so today includes it.
    void crashAndRestart()
    {
        TestEnv env;
        FakeClock clock;
        {
            // Scoped so that this Desk is destroyed without shutDown, leaving the hive and log as
            // a killed process would.
            Desk d(clock);
            d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
            QVERIFY(d.core->startUp(QString()));
            d.traffic(0, 0);  // the start-up artifact
            d.traffic(200000, 50000);
            clock.advanceSecs(300);
            // Counters falling below their last value mean the line dropped: MeterTick logs
            // connection one (12:00:00 to 12:05:00) and starts counting the next one from these
            // values.
            d.src.rows[0].inOctets = 100;  // the line dropped: connection 1 is logged
            d.src.rows[0].outOctets = 0;
            d.core->MeterTick();
            d.traffic(40000, 9900);
            clock.advanceSecs(30);
            // The backup stores the running connection: 100 + 40000 received plus 9900 sent makes
            // lastVol 50000.
            d.core->BackupConnection();
            QCOMPARE(reg(QStringLiteral("lastVol")), QStringLiteral("50000"));
        }  // killed: no shut-down
        // No shut-down ran, so the flag still says the last exit was not clean.
        QCOMPARE(reg(QStringLiteral("appExitOK")), QStringLiteral("0"));

        clock.advanceSecs(3600);
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);  // restore
        QVERIFY(d.core->startUp(QString()));
        // The first box reports the unclean end and the second offers to restore the backed-up
        // connection; the queued Yes accepts it.
        QCOMPARE(d.captions(), (QStringList{QStringLiteral("Pegelwart - Fehler !"), QStringLiteral("Pegelwart")}));
        d.traffic(0, 0);  // the start-up artifact: the figures show today alone
        // Today's total is 300000 bytes, the 250000 of connection one plus the 50000 restored, and
        // 300000 / 1024 ≈ 292.97 gives "293,0 kB".
        QCOMPARE(d.display.figures.last().titleText, QStringLiteral("0,0 kB - 0,0000 € / 293,0 kB - 0,00 €"));
        // 200000 + 40100 received today is 240100 bytes, and 240100 / 1048576 ≈ 0.229 gives "0,23
        // MB".
        QCOMPARE(d.display.figures.last().display.lblEmpfangenHeute, QStringLiteral("0,23 MB "));  // 240100
        QCOMPARE(reg(QStringLiteral("appExitOK")), QStringLiteral("0"));
        QCOMPARE(reg(QStringLiteral("firstTime")), QStringLiteral("13:05:30"));
        d.core->shutDown();

        const auto rows = loggedRows();
        // Three rows: connection one, the restored connection (12:05:00 to 12:05:30, 50000 bytes)
        // and the one this run closes at shutDown.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].Beginn, QTime(12, 5, 0));
        QCOMPARE(rows[1].Ende, QTime(12, 5, 30));
        QCOMPARE(rows[1].Volumen, qint64(50000));
    }

    // Without its log the tool meters anyway; the exit cannot log and leaves the flag at "0".
    void logMissing()
    {
        TestEnv env;
        FakeClock clock;
        Desk d(clock);
        // No creates no log, so the tool meters without one.
        d.boxes.queueAnswer(MessageBoxes::Answer::No);  // do not create the log
        QVERIFY(d.core->startUp(QString()));
        QVERIFY(d.core->log().dbMissing());
        QCOMPARE(d.display.figures.size(), 1);
        QCOMPARE(reg(QStringLiteral("appExitOK")), QStringLiteral("0"));
        d.traffic(3000, 0);
        d.boxes.clear();
        d.core->shutDown();
        QCOMPARE(reg(QStringLiteral("appExitOK")), QStringLiteral("0"));
        // The only box of the exit is the error about the log that could not take the row, and the
        // log file is still absent afterwards.
        QCOMPARE(d.captions(), QStringList{QStringLiteral("Fehler !")});
        QVERIFY(!QFileInfo::exists(appPath() + QStringLiteral("icdb.mdb")));
    }

    // A failed recording at exit is offered from the backup written just before it.
    void failedRecordingAtExitIsOfferedNextStart()
    {
        TestEnv env;
        FakeClock clock;
        // The seeded log exists, so the first start asks nothing and needs no queued answer.
        seedLog();
        {
            Desk d(clock);
            QVERIFY(d.core->startUp(QString()));
            d.traffic(0, 0);
            d.traffic(7000, 2000);
            clock.advanceSecs(90);
            // Closing the log behind the core's back makes the row recorded at exit fail; the
            // backup written just before still holds the connection.
            d.core->log().CloseLogDatabase();  // the log became unavailable
            d.core->shutDown();
            QCOMPARE(reg(QStringLiteral("appExitOK")), QStringLiteral("0"));
        }
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        QCOMPARE(d.captions(), (QStringList{QStringLiteral("Pegelwart - Fehler !"), QStringLiteral("Pegelwart")}));
        d.core->shutDown();
        const auto rows = loggedRows();
        // Rows are the seeded one, the restored 90 s connection of 7000 + 2000 bytes, and the
        // second run's own.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].Beginn, QTime(12, 0, 0));
        QCOMPARE(rows[1].Ende, QTime(12, 1, 30));
        QCOMPARE(rows[1].Dauer, qint64(90));
        QCOMPARE(rows[1].Volumen, qint64(9000));
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("cmdLine");
        QTest::addColumn<bool>("dev");
        QTest::addColumn<bool>("min");
        QTest::addColumn<QString>("dbFile");
        // Switches are matched without regard to case; /dev picks the separate icdb_dev.mdb log,
        // and /min starts in the tray. The full text "/DEV /MIN" matches neither switch, and
        // unknown text is ignored.
        QTest::newRow("none") << "" << false << false << "icdb.mdb";
        QTest::newRow("/dev in lower case") << "/dev" << true << false << "icdb_dev.mdb";
        QTest::newRow("/DEV") << "/DEV" << true << false << "icdb_dev.mdb";
        QTest::newRow("/min") << "/min" << false << true << "icdb.mdb";
        QTest::newRow("/DEV /MIN is neither") << "/DEV /MIN" << false << false << "icdb.mdb";
        QTest::newRow("other text") << "/debug" << false << false << "icdb.mdb";
    }
    void commandLine()
    {
        QFETCH(QString, cmdLine);
        QFETCH(bool, dev);
        QFETCH(bool, min);
        QFETCH(QString, dbFile);

        TestEnv env;
        FakeClock clock;
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(cmdLine));
        QCOMPARE(d.core->devMode(), dev);
        QCOMPARE(d.core->minStart(), min);
        QCOMPARE(d.core->dbFile(), dbFile);
        QVERIFY(QFileInfo::exists(appPath() + dbFile));
        QStringList expected;
        // The display events are only those the switches cause: the test button for /dev, the tray
        // for /min.
        if (dev)
            expected << QStringLiteral("testButton:1");
        if (min)
            expected << QStringLiteral("goToTray");
        QCOMPARE(d.display.events, expected);
        if (dev) {
            d.traffic(0, 0);
            // Turns test mode on: each tick then adds 10240 bytes, which shows as "10,0 kB".
            d.core->cmdTestClicked();
            d.traffic(0, 0);  // 10240 bytes a tick in test mode
            QCOMPARE(d.display.figures.last().display.lblTotal, QStringLiteral("10,0 kB "));
            // Turning test mode off stops adding, but the bytes already added stay in the total.
            d.core->cmdTestClicked();
            d.traffic(0, 0);  // what test mode added stays
            QCOMPARE(d.display.figures.last().display.lblTotal, QStringLiteral("10,0 kB "));
        }
    }

    void commandLineText()
    {
        // The program path is dropped and the remaining arguments are joined with single spaces;
        // with no arguments the text is empty.
        QCOMPARE(CommandLineText({QStringLiteral("/usr/bin/pegelwart"), QStringLiteral("/DEV"), QStringLiteral("/MIN")}),
                 QStringLiteral("/DEV /MIN"));
        QCOMPARE(CommandLineText({QStringLiteral("/usr/bin/pegelwart")}), QString());
    }

    // A second start brings the running one to the front and ends without a
    // word; only a holder of the lock that does not answer gets the message.
    void secondInstance_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("running Pegelwart answers") << QStringLiteral("engine");
        QTest::newRow("lock held, nobody listens") << QStringLiteral("lock only");
        QTest::newRow("listener never answers") << QStringLiteral("silent listener");
        QTest::newRow("listener answers nonsense") << QStringLiteral("wrong answer");
    }
    void secondInstance()
    {
        QFETCH(QString, first);
        TestEnv env;
        FakeClock clock;
        // The first holder varies by row: a fully started core, a bare lock, a listener that never
        // replies, or one that replies with text that means nothing.
        std::unique_ptr<Desk> running;
        QLockFile lock(instanceLockFile(env.runtimeDir()));
        QLocalServer listener;
        if (first == QLatin1String("engine")) {
            running = std::make_unique<Desk>(clock);
            running->boxes.queueAnswer(MessageBoxes::Answer::Yes);
            QVERIFY(running->core->startUp(QString()));
            // Owner only: the runtime folder may be the shared temp folder.
            const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
            // No group or other permission bit may be set on the instance socket file.
            QCOMPARE(QFileInfo(instanceSocketFile(env.runtimeDir())).permissions() & others, QFile::Permissions());
        } else {
            QVERIFY(lock.tryLock(0));
            if (first != QLatin1String("lock only")) {
                QVERIFY(listener.listen(instanceSocketFile(env.runtimeDir())));
                QObject::connect(&listener, &QLocalServer::newConnection, &listener, [&] {
                    QLocalSocket* s = listener.nextPendingConnection();
                    if (first == QLatin1String("wrong answer"))
                        s->write("maybe\n");
                });
            }
        }
        // The key file's bytes are kept so the second start can be shown to leave the hive
        // untouched.
        const QString keyFile = hive().keyFile(RegRoot::HKEY_LOCAL_MACHINE, programKey());
        const QByteArray before = QFile::exists(keyFile) ? fileBytes(keyFile) : QByteArray();
        std::unique_ptr<QSignalSpy> shown;
        if (running)
            shown = std::make_unique<QSignalSpy>(running->core.get(), &AppCore::showRequested);

        QElapsedTimer took;
        took.start();
        {
            Desk second(clock);
            QSignalSpy quit(second.core.get(), &AppCore::quitRequested);
            // startUp returns false for a second instance, which then shows no figures and emits
            // no quit.
            QVERIFY(!second.core->startUp(QString()));
            if (running) {
                // A running instance that answers is asked to show itself and the second start
                // stays silent; any other holder of the lock gets the critical, system-modal box.
                QCOMPARE(second.boxes.shown.size(), 0);
                QCOMPARE(shown->size(), 1);
            } else {
                QCOMPARE(second.boxes.shown.size(), 1);
                const auto& box = second.boxes.shown[0];
                QCOMPARE(box.text, QStringLiteral("Eine Instanz des Pegelwarts läuft bereits !"));
                QCOMPARE(box.caption, QStringLiteral("Pegelwart"));
                QCOMPARE(box.icon, MessageBoxes::Icon::Critical);
                QCOMPARE(box.buttons, MessageBoxes::Buttons::Ok);
                QVERIFY(box.systemModal);
            }
            QCOMPARE(second.display.figures.size(), 0);
            // shutDown on a start that never ran must not emit quitRequested.
            second.core->shutDown();
            QCOMPARE(quit.size(), 0);
        }
        // Given up on a silent listener after a few seconds, not hung.
        QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(QFile::exists(keyFile) ? fileBytes(keyFile) : QByteArray(), before);
        // The first holder still owns the lock after the second start ends.
        QVERIFY(TakeInstanceLock(env.runtimeDir()).otherInstance);
        if (running) {
            QVERIFY(running->core->readIfTimer().isActive());
            running->core->shutDown();
            // Asked again after the end, nobody answers.
            QVERIFY(!AskRunningInstanceToShow(env.runtimeDir(), 1000));
        }
    }

    // A lock left behind by a crashed run names a process that is gone.
    void staleLockIsTakenOver()
    {
        TestEnv env;
        QProcess gone;
        // A process that has already exited, so its pid is free when it is written into the lock.
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QFile lock(instanceLockFile(env.runtimeDir()));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Writes the lock in QLockFile's layout of pid, application name and host name, so the
        // lock looks stale rather than unreadable.
        lock.write(QByteArray::number(pid) + "\npegelwart\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        FakeClock clock;
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        // The only box is the question about creating the log, so the stale lock gave no
        // second-instance message.
        QCOMPARE(d.captions(), QStringList{QStringLiteral("Datenbank anlegen")});
        QVERIFY(lock.open(QIODevice::ReadOnly));
        // The taken-over lock now names this process.
        QCOMPARE(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
        d.core->shutDown();
    }

    void timerIntervals_data()
    {
        QTest::addColumn<QString>("readIfInt");
        QTest::addColumn<QString>("bakInt");
        QTest::addColumn<int>("readIfMs");
        QTest::addColumn<int>("toRegMs");
        // Stored ReadIfInt is in milliseconds and BAKInt in seconds. A zero or negative value
        // falls back to 10 ms and 10 s. 2147484 s is 2147484000 ms, above the timer's maximum of
        // 2147483647, so it too falls back to 10 s.
        QTest::newRow("usable") << "250" << "3" << 250 << 3000;
        QTest::newRow("zero") << "0" << "0" << 10 << 10000;
        QTest::newRow("negative") << "-5" << "-1" << 10 << 10000;
        QTest::newRow("backup interval beyond the timer's range") << "500" << "2147484" << 500 << 10000;
    }
    void timerIntervals()
    {
        QFETCH(QString, readIfInt);
        QFETCH(QString, bakInt);
        QFETCH(int, readIfMs);
        QFETCH(int, toRegMs);

        TestEnv env;
        store(QStringLiteral("ReadIfInt"), readIfInt);
        store(QStringLiteral("BAKInt"), bakInt);
        FakeClock clock;
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        QCOMPARE(d.core->readIfTimer().interval(), readIfMs);
        QVERIFY(d.core->readIfTimer().isActive());
        QCOMPARE(d.core->backupTimer().interval(), toRegMs);
        QVERIFY(d.core->backupTimer().isActive());
        d.core->shutDown();
    }

    void exitConfirmation_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("shutsDown");
        QTest::addColumn<QStringList>("events");
        const QString tray = QStringLiteral("goToTray");
        const QString remove = QStringLiteral("removeTrayIcon");
        // Both exit commands ask the same question. A Yes leads to removeTrayIcon, and the tray's
        // Beenden yields it twice. A No from the window's Exit sends the window to the tray, and a
        // No from the tray changes nothing.
        QTest::newRow("Exit, Yes") << false << true << true << QStringList{remove};
        QTest::newRow("Exit, No") << false << false << false << QStringList{tray};
        QTest::newRow("Beenden, Yes") << true << true << true << QStringList{remove, remove};
        QTest::newRow("Beenden, No") << true << false << false << QStringList{};
    }
    void exitConfirmation()
    {
        QFETCH(bool, fromTray);
        QFETCH(bool, yes);
        QFETCH(bool, shutsDown);
        QFETCH(QStringList, events);

        TestEnv env;
        FakeClock clock;
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        d.boxes.clear();
        QSignalSpy quit(d.core.get(), &AppCore::quitRequested);
        d.boxes.queueAnswer(yes ? MessageBoxes::Answer::Yes : MessageBoxes::Answer::No);
        if (fromTray)
            d.core->mnBarExitClicked();
        else
            d.core->cmdExitClicked();

        QCOMPARE(d.boxes.shown.size(), 1);
        QCOMPARE(d.boxes.shown[0].text, kConfirm);
        QCOMPARE(d.boxes.shown[0].caption, QStringLiteral("Pegelwart"));
        QCOMPARE(d.boxes.shown[0].icon, MessageBoxes::Icon::Question);
        QCOMPARE(d.boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
        QCOMPARE(quit.size(), shutsDown ? 1 : 0);
        // The flag becomes "1" only when the confirmed exit actually shut down.
        QCOMPARE(reg(QStringLiteral("appExitOK")), shutsDown ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(d.display.events, events);
        QCOMPARE(d.core->readIfTimer().isActive(), !shutsDown);
        // Ends a run that was declined; after a confirmed exit this second shutDown does nothing.
        d.core->shutDown();
    }

    void terminationSignals_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignals()
    {
        QFETCH(int, signalNumber);
        TestEnv env;
        FakeClock clock;
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        d.traffic(0, 0);
        d.traffic(5000, 0);
        QSignalSpy quit(d.core.get(), &AppCore::quitRequested);
        // The signal is raised in this process, and quit.wait spins the event loop, so the
        // handler's work must reach the core through the event loop for the spy to see it.
        std::raise(signalNumber);
        QVERIFY(quit.wait());
        QCOMPARE(reg(QStringLiteral("appExitOK")), QStringLiteral("1"));
        // The signal-driven exit is clean: flag "1" and one logged row.
        QCOMPARE(loggedRows().size(), 1);
    }

    // The user takes a while to read the connection-end warning; the sampling
    // timer is not stopped for the box, so the next connection is metered
    // (and backed up) meanwhile.
    void ticksGoOnWhileWarningIsOpen()
    {
        TestEnv env;
        FakeClock clock;
        // A 20 ms sampling interval gives many ticks while the warning stays open.
        store(QStringLiteral("ReadIfInt"), QStringLiteral("20"));
        ScriptedIfTableSource src;
        src.rows = {adapter(2, QStringLiteral("eth0"), 5 * MiB, MiB)};
        RecordingDisplay display;
        // Answers Yes to creating the log; holds the warning open, its event loop running.
        class ReadingUser final : public MessageBoxes
        {
        public:
            std::function<void()> whileOpen;
            // Yes to every yes/no question; the warning captioned "Bitte beachten..." instead runs
            // whileOpen before returning, as a real dialog's event loop would.
            Answer show(const QString&, const QString& caption, Icon, Buttons buttons, bool) override
            {
                if (buttons == Buttons::YesNo)
                    return Answer::Yes;
                if (caption == QLatin1String("Bitte beachten...") && whileOpen)
                    whileOpen();
                return Answer::Ok;
            }
        } user;
        AppCore core(AppPaths::fromEnvironment(), AppCore::Platform{clock, user, src, display});
        display.follow(core);
        QVERIFY(core.startUp(QString()));
        // The first tick after start-up sees the absolute counters fall back and only counts,
        // logging nothing.
        core.MeterTick();  // the fall-back after start-up only counts

        int redrawsWhileOpen = -1;
        user.whileOpen = [&] {
            const qsizetype before = display.figures.size();
            src.rows[0].inOctets += 50000;  // the next connection's first bytes
            (void)QTest::qWaitFor([&] { return display.figures.size() > before; }, 5000);
            redrawsWhileOpen = int(display.figures.size() - before);
        };
        // Dropping the counters makes the next tick end the connection, which shows the warning
        // and enters whileOpen.
        src.rows[0].inOctets = 100;  // the line dropped: the counters fall back
        src.rows[0].outOctets = 100;
        QTRY_VERIFY_WITH_TIMEOUT(redrawsWhileOpen >= 0, 10000);
        QVERIFY2(redrawsWhileOpen > 0, "no tick while the warning was open");
        // The new connection counts from zero after the drop: the 100 left plus the 50000 added,
        // 50100 bytes.
        QCOMPARE(display.figures.last().conVolRX, qint64(100 + 50000));  // counted from zero after the drop
        core.shutDown();
        // Two rows: the connection ended by the drop and the one closed at shutDown.
        QCOMPARE(loggedRows().size(), 2);
    }

    // An accepted setting is in the key file at once, where a crash leaves it
    // and a "--check" beside the program reads it, not only at the exit.
    void settingsReachTheKeyAtOnce()
    {
        TestEnv env;
        FakeClock clock;
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        QCOMPARE(reg(QStringLiteral("FreiVol")), QStringLiteral("0"));
        const qsizetype boxesBefore = d.boxes.shown.size();

        OptionsReactions& options = d.core->optionsReactions();
        options.textAccepted(TextSetting::GrundGeb, QStringLiteral("9,95"));
        options.textAccepted(TextSetting::FreiVol, QStringLiteral("5000"));
        options.textAccepted(TextSetting::PreisMB, QStringLiteral("0,015"));
        options.textAccepted(TextSetting::AbTag, QStringLiteral("15."));
        options.textAccepted(TextSetting::BAKInt, QStringLiteral("30"));
        options.switchClicked(Switch::HideToTray, false);
        QCOMPARE(reg(QStringLiteral("GrundGeb")), QStringLiteral("9,95"));
        QCOMPARE(reg(QStringLiteral("FreiVol")), QStringLiteral("5000"));
        QCOMPARE(reg(QStringLiteral("PreisMB")), QStringLiteral("0,015"));
        QCOMPARE(reg(QStringLiteral("AbTag")), QStringLiteral("15."));
        QCOMPARE(reg(QStringLiteral("BAKInt")), QStringLiteral("30"));
        QCOMPARE(reg(QStringLiteral("HideToTray")), QStringLiteral("0"));
        // A spinner moves the timer only; the value follows when the field is left.
        options.intervalSpun(TextSetting::BAKInt, 31);
        QCOMPARE(reg(QStringLiteral("BAKInt")), QStringLiteral("30"));
        QCOMPARE(d.boxes.shown.size(), boxesBefore);
        d.core->shutDown();
        QCOMPARE(reg(QStringLiteral("FreiVol")), QStringLiteral("5000"));
    }

    // An idle line: the backup is written when its figures change, and
    // otherwise at least every five minutes, not at every backup; the Dauer a
    // restore would log is never more than five minutes short.
    void idleBackupWritesEveryFiveMinutes()
    {
        TestEnv env;
        FakeClock clock;
        Desk d(clock);
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        QCOMPARE(d.core->backupTimer().interval(), 10000);
        d.traffic(0, 0); // the start-up's absolute counters fall back once

        // Static so the capture-free lambda, convertible to a plain function pointer, can still
        // count the writes.
        static int writes = 0;
        writes = 0;
        FaultPoint::setHandler([](const char* where) {
            if (QByteArray(where) == "key file replaced")
                ++writes;
        });
        qint64 running = 0; // the connection's seconds
        // 360 ticks of 10 s make an hour of idle line, each followed by a backup call.
        for (int i = 0; i < 360; ++i) {
            clock.advanceSecs(10);
            running += 10;
            d.core->MeterTick();
            d.core->BackupConnection();
            const qint64 dauer = reg(QStringLiteral("lastDauer")).toLongLong();
            // Even when the idle backup is skipped, the stored duration lags the real one by at
            // most 300 s.
            QVERIFY2(running - dauer <= 300,
                     qPrintable(QStringLiteral("lastDauer %1 after %2 s").arg(dauer).arg(running)));
        }
        const int idleWrites = writes;
        // Traffic reaches the disk at the next backup.
        clock.advanceSecs(10);
        d.traffic(1500, 500);
        d.core->BackupConnection();
        const int trafficWrites = writes - idleWrites;
        FaultPoint::setHandler(nullptr);
        // 360 backup calls produce only 12 writes of the key file, about one each five minutes,
        // instead of one per backup.
        QCOMPARE(idleWrites, 12); // an hour: one write each 290 s, instead of 360
        // Changed figures force a write at the next backup: lastVol becomes 1500 + 500 = 2000, and
        // lastDauer catches up to the full duration.
        QCOMPARE(trafficWrites, 1);
        QCOMPARE(reg(QStringLiteral("lastVol")), QStringLiteral("2000"));
        QCOMPARE(reg(QStringLiteral("lastDauer")), QString::number(running + 10));
        FaultPoint::setHandler(nullptr);
        d.core->shutDown();
    }

    void timeSyncIndicator_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("visible");
        QTest::newRow("off") << "0" << false;
        QTest::newRow("on") << "1" << true;
    }
    void timeSyncIndicator()
    {
        QFETCH(QString, stored);
        QFETCH(bool, visible);
        TestEnv env;
        store(QStringLiteral("TimeSync"), stored);
        FakeClock clock;
        Desk d(clock);
        // Starting from the opposite visibility proves that startUp itself sets the indicator from
        // the stored TimeSync value.
        d.display.timeSyncVisible = !visible;
        d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        QVERIFY(d.core->startUp(QString()));
        QCOMPARE(d.display.timeSyncVisible, visible);
        // Flipping the switch updates the indicator at once.
        d.core->optionsReactions().switchClicked(Switch::TimeSync, !visible);
        QCOMPARE(d.display.timeSyncVisible, !visible);
        d.core->shutDown();
    }
};

QTEST_GUILESS_MAIN(TstAppCore)
#include "tst_appcore.moc"
