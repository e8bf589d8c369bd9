// The real program, end to end: its own X server (Xvfb), a network namespace
// whose veth pair carries only the bytes the test pushes, temporary XDG
// folders with the key store and the log prepared beforehand. The stages run
// in order on one pair and one log:
//   1. traffic reaches the backup values of the key store to the byte;
//   2. a dropped and re-created interface logs the connection before the drop;
//   3. after kill -9 the next start offers the restore, Yes logs the last
//      backup, and a termination signal runs the shut-down.
// In stages 1 and 2, "pegelwart --summary --json" runs beside the program,
// without a display, and reads what it backed up and logged.
// Needs root, iproute2, Xvfb and xdotool; skips without them.

#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/commandrun.h"
#include "support/netns.h"
#include "support/programprocess.h"
#include "support/testenv.h"
#include "support/xdotool.h"
#include "support/xserver.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kDeadlineMs = 30000;
constexpr int kPollMs = 100;

// The command line's summary, run beside the program; empty when it failed.
QJsonObject summaryBeside()
{
    const CommandResult r = runCommand(QStringLiteral(PEGELWART_EXE), {QStringLiteral("--summary"),
                                                                        QStringLiteral("--json")});
    if (!r.finished || r.exitCode != 0 || !r.err.isEmpty()) {
        qWarning("pegelwart --summary: status %d: %s", r.exitCode, r.err.constData());
        return {};
    }
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace

class TstE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void trafficReachesBackup();
    void droppedInterfaceLogsConnection();
    void killedRunIsRestoredAndShutDownLogs();

private:
    bool startProgram() { return m_program->start(); }
    QString programOutput() const { return m_program->output(); }
    // Runs xdotool on the test's display; its stdout.
    QByteArray xdotool(const QStringList& args, bool* ok = nullptr) const;
    // The first visible top-level whose name matches `nameRegex`; 0 when none shows in time.
    qulonglong waitForWindow(const QString& nameRegex, int timeoutMs = kDeadlineMs) const;
    bool windowShown(const QString& nameRegex) const;
    // The user presses Enter on that window (the default button of a box).
    bool pressReturn(qulonglong window) const;
    bool push(quint64 bytes, NetNs::Direction direction);
    bool backupShows(qint64 rx, qint64 tx) const;
    qint64 logRows();
    std::optional<ConnectionRecord> logRow(qint64 id);

    std::unique_ptr<NetNs> m_ns;
    std::unique_ptr<TestEnv> m_env;
    AppPaths m_paths;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<ProgramProcess> m_program;
    QString m_logFile;
    int m_position = 0; // veth0's place in the sorted table
    int m_stagesDone = 0;
};

void TstE2e::initTestCase()
{
    m_ns = NetNs::fromEnvironment();
    if (const QString why = e2eUnavailableReason(m_ns.get()); !why.isEmpty())
        QSKIP(qPrintable(why));

    m_x = std::make_unique<XServer>();
    QString error;
    QVERIFY2(m_x->start({}, &error), qPrintable(error));

    m_env = std::make_unique<TestEnv>();
    QFile::setPermissions(m_env->runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_paths = AppPaths::fromEnvironment();
    QCOMPARE(m_paths.configHome, m_env->configHome());

    // The pair's adapter by its place in the table as the program will see it,
    // fast backups, the rest left to the defaults; the log created beforehand.
    m_position = prepareProgramFiles(*m_ns, m_paths, {{QStringLiteral("BAKInt"), QStringLiteral("2")}});
    QVERIFY2(m_position > 0, "veth0 is not in the table, or the files cannot be prepared");
    m_logFile = m_paths.appPath() + QStringLiteral("icdb.mdb");
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
    db.setDatabaseName(m_logFile);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    m_program = std::make_unique<ProgramProcess>(*m_x, QStringLiteral(PEGELWART_EXE),
                                                 m_env->root() + QStringLiteral("/pegelwart.out"));
}

void TstE2e::cleanupTestCase()
{
    m_program.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("e2e"), false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
    m_x.reset();
}

// The program counts from its start: bytes that went through before are not
// in the running connection, everything pushed afterwards is, to the byte.
void TstE2e::trafficReachesBackup()
{
    QVERIFY(push(7000, NetNs::Direction::In));
    QVERIFY(startProgram());
    QVERIFY2(QTest::qWaitFor([this] { return backupShows(0, 0); }, kDeadlineMs), qPrintable(programOutput()));
    QCOMPARE(programValue(m_paths, QStringLiteral("appExitOK")), QStringLiteral("0"));

    QVERIFY(push(150000, NetNs::Direction::In));
    QVERIFY(push(40000, NetNs::Direction::Out));
    QVERIFY2(QTest::qWaitFor([this] { return backupShows(150000, 40000); }, kDeadlineMs),
             qPrintable(QStringLiteral("lastVolRX %1, lastVolTX %2")
                            .arg(programValue(m_paths, QStringLiteral("lastVolRX")),
                                 programValue(m_paths, QStringLiteral("lastVolTX")))));
    QCOMPARE(programValue(m_paths, QStringLiteral("lastVol")), QStringLiteral("190000"));
    QCOMPARE(programValue(m_paths, QStringLiteral("lastIf")), m_ns->ifName());
    QCOMPARE(logRows(), qint64(0));

    // The running connection from its backup, read while the program holds the
    // log and its lock; the program runs on.
    const QJsonObject running = summaryBeside().value(QStringLiteral("running")).toObject();
    QCOMPARE(running.value(QStringLiteral("bytesReceived")).toInteger(), 150000);
    QCOMPARE(running.value(QStringLiteral("bytesSent")).toInteger(), 40000);
    QCOMPARE(m_program->process().state(), QProcess::Running);
    m_stagesDone = 1;
}

// Deleting the interface and creating it again (a new index, counters from
// zero) ends the connection: one row with the volumes seen before the drop,
// the warning box, and the next connection counts the new interface.
void TstE2e::droppedInterfaceLogsConnection()
{
    QVERIFY2(m_stagesDone == 1, "needs the previous stage");
    const QString firstDate = programValue(m_paths, QStringLiteral("firstDate"));
    const QString firstTime = programValue(m_paths, QStringLiteral("firstTime"));

    QString error;
    QVERIFY2(m_ns->recreateVeth(&error), qPrintable(error));
    QVERIFY2(QTest::qWaitFor([this] { return logRows() == 1; }, kDeadlineMs), qPrintable(programOutput()));
    const auto row = logRow(1);
    QVERIFY(row);
    QCOMPARE(row->VolumenRX, std::optional<qint64>(150000));
    QCOMPARE(row->VolumenTX, std::optional<qint64>(40000));
    QCOMPARE(row->Volumen, std::optional<qint64>(190000));
    QCOMPARE(row->Interface, std::optional<QString>(m_ns->ifName()));
    QCOMPARE(row->Datum->toString(QStringLiteral("dd.MM.yyyy")), firstDate);
    QCOMPARE(row->Beginn->toString(QStringLiteral("HH:mm:ss")), firstTime);
    const QJsonObject today = summaryBeside().value(QStringLiteral("today")).toObject();
    QCOMPARE(today.value(QStringLiteral("connections")).toInt(), 1);
    QVERIFY(today.value(QStringLiteral("bytes")).toInteger() >= 190000);

    const qulonglong box = waitForWindow(QStringLiteral("^Bitte beachten\\.\\.\\.$"));
    QVERIFY2(box != 0, "no connection-end warning");

    // The tick goes on while the box is open: the new interface's traffic is the new connection.
    QVERIFY(push(20000, NetNs::Direction::In));
    QVERIFY(push(5000, NetNs::Direction::Out));
    QVERIFY2(QTest::qWaitFor([this] { return backupShows(20000, 5000); }, kDeadlineMs),
             qPrintable(QStringLiteral("lastVolRX %1, lastVolTX %2")
                            .arg(programValue(m_paths, QStringLiteral("lastVolRX")),
                                 programValue(m_paths, QStringLiteral("lastVolTX")))));
    QVERIFY(pressReturn(box));
    QVERIFY(QTest::qWaitFor([this] { return !windowShown(QStringLiteral("^Bitte beachten\\.\\.\\.$")); }, kDeadlineMs));
    QCOMPARE(logRows(), qint64(1));
    m_stagesDone = 2;
}

void TstE2e::killedRunIsRestoredAndShutDownLogs()
{
    QVERIFY2(m_stagesDone == 2, "needs the previous stage");
    // The connection that began with the re-created interface.
    const QString firstDate = programValue(m_paths, QStringLiteral("firstDate"));
    const QString firstTime = programValue(m_paths, QStringLiteral("firstTime"));
    QVERIFY(firstTime != logRow(1)->Beginn->toString(QStringLiteral("HH:mm:ss")));

    m_program->process().kill();
    QVERIFY(m_program->process().waitForFinished(10000));
    QCOMPARE(m_program->process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(programValue(m_paths, QStringLiteral("appExitOK")), QStringLiteral("0"));
    const QString lastTime = programValue(m_paths, QStringLiteral("lastTime"));

    QVERIFY(startProgram());
    const qulonglong question = waitForWindow(QStringLiteral("^Pegelwart - Fehler !$"));
    QVERIFY2(question != 0, qPrintable(QStringLiteral("no restore offer\n") + programOutput()));
    QVERIFY(pressReturn(question)); // Yes is the default button
    QVERIFY2(QTest::qWaitFor([this] { return logRows() == 2; }, kDeadlineMs), qPrintable(programOutput()));
    const auto restored = logRow(2);
    QVERIFY(restored);
    QCOMPARE(restored->VolumenRX, std::optional<qint64>(20000));
    QCOMPARE(restored->VolumenTX, std::optional<qint64>(5000));
    QCOMPARE(restored->Volumen, std::optional<qint64>(25000));
    QCOMPARE(restored->Datum->toString(QStringLiteral("dd.MM.yyyy")), firstDate);
    QCOMPARE(restored->Beginn->toString(QStringLiteral("HH:mm:ss")), firstTime);
    QCOMPARE(restored->Ende->toString(QStringLiteral("HH:mm:ss")), lastTime);
    QCOMPARE(restored->Interface, std::optional<QString>(m_ns->ifName()));

    // "Verbindungsdaten erfolgreich wiederhergestellt !": the main window is not
    // shown before the start-up ends, so the one window of that name is the box.
    const qulonglong done = waitForWindow(QStringLiteral("^Pegelwart$"));
    QVERIFY(done != 0);
    QVERIFY(pressReturn(done));

    // Metering from this start: the adapter's 25000 bytes so far are not in it.
    QVERIFY2(QTest::qWaitFor([this] { return backupShows(0, 0); }, kDeadlineMs), qPrintable(programOutput()));
    QVERIFY(push(30000, NetNs::Direction::In));
    QVERIFY(push(6000, NetNs::Direction::Out));
    QVERIFY(QTest::qWaitFor([this] { return backupShows(30000, 6000); }, kDeadlineMs));
    const QString runStart = programValue(m_paths, QStringLiteral("firstTime"));

    m_program->process().terminate();
    QVERIFY(m_program->process().waitForFinished(15000));
    QCOMPARE(m_program->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->process().exitCode(), 0);
    QCOMPARE(programValue(m_paths, QStringLiteral("appExitOK")), QStringLiteral("1"));
    QCOMPARE(logRows(), qint64(3));
    const auto last = logRow(3);
    QVERIFY(last);
    QCOMPARE(last->VolumenRX, std::optional<qint64>(30000));
    QCOMPARE(last->VolumenTX, std::optional<qint64>(6000));
    QCOMPARE(last->Beginn->toString(QStringLiteral("HH:mm:ss")), runStart);
}

QByteArray TstE2e::xdotool(const QStringList& args, bool* ok) const
{
    return XDoTool(m_x->environment()).run(args, ok);
}

bool TstE2e::windowShown(const QString& nameRegex) const
{
    return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     nameRegex})
                .trimmed()
                .isEmpty();
}

qulonglong TstE2e::waitForWindow(const QString& nameRegex, int timeoutMs) const
{
    qulonglong id = 0;
    (void)QTest::qWaitFor(
        [&] {
            const QByteArray out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), nameRegex});
            id = out.split('\n').first().trimmed().toULongLong();
            return id != 0;
        },
        timeoutMs);
    return id;
}

bool TstE2e::pressReturn(qulonglong window) const
{
    bool ok = false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}, &ok);
    if (!ok)
        return false;
    xdotool({QStringLiteral("key"), QStringLiteral("Return")}, &ok);
    return ok;
}

bool TstE2e::push(quint64 bytes, NetNs::Direction direction)
{
    QString error;
    if (m_ns->pushBytes(bytes, direction, &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

bool TstE2e::backupShows(qint64 rx, qint64 tx) const
{
    return programValue(m_paths, QStringLiteral("lastVolRX")) == QString::number(rx) &&
           programValue(m_paths, QStringLiteral("lastVolTX")) == QString::number(tx);
}

qint64 TstE2e::logRows()
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("e2e")));
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

std::optional<ConnectionRecord> TstE2e::logRow(qint64 id)
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("e2e")));
    q.prepare(QStringLiteral("SELECT * FROM tbl_Data WHERE ID = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return LogDatabase::recordFrom(q);
}

int main(int argc, char** argv)
{
    return NetNs::runInside(argc, argv, [](int c, char** v) {
        QCoreApplication app(c, v);
        TstE2e test;
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_e2e.moc"
