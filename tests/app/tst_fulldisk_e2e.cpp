// The real program with its key store and log on a small file system of their
// own, in a network namespace whose veth pair carries only the bytes the test
// pushes. While it runs the file system fills up, and later the key store's
// folder is turned read-only: each time the tool meters on, tells the failing
// backup once (not once per backup while the fault lasts), keeps every logged
// row, and writes the backup again as soon as it can.
// Needs root, iproute2, Xvfb and xdotool; skips without them.

#include "common/messageboxes.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/logfiles.h"
#include "support/mounts.h"
#include "support/netns.h"
#include "support/programprocess.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/xdotool.h"
#include "support/xserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Upper bound for every qWaitFor below: the first backup after start, the single message box
// appearing and closing, and the backup that catches up once there is room again each get up to 30
// s.
constexpr int kDeadlineMs = 30000;
// Backup interval written into the settings as BAKInt; each of the three quiet rounds in
// obstacleWhileRunning waits this long, so every round spans at least one backup attempt.
constexpr int kBackupSeconds = 2;
// Rows written into the log before the program starts; both obstacle stages expect exactly this
// count afterwards, and the shutdown expects exactly one more.
constexpr int kLoggedRows = 5;
const QString kBoxName = QStringLiteral("^ERROR !$"); // "Error creating Registry-Key !"

// Builds the n-th pre-logged row: n shifts the date by n days and both volumes by n, so the rows
// differ, and the total stays TX + RX (for n = 2: 1002 + 2002 = 3004 = 3000 + 2 * 2).
ConnectionRecord loggedRow(int n)
{
    ConnectionRecord r;
    r.Datum = QDate(2025, 3, 1).addDays(n);
    r.Beginn = QTime(8, 0, 0);
    r.Ende = QTime(9, 0, 0);
    r.Dauer = 3600;
    r.VolumenTX = 1000 + n;
    r.VolumenRX = 2000 + n;
    r.Volumen = 3000 + 2 * n;
    r.PreisMB = 0.015;
    r.Kosten = 0.0;
    r.Interface = QStringLiteral("veth0");
    return r;
}

} // namespace

// The test functions share one running program, one small mount and m_pushed, so they only make
// sense in declaration order; m_stagesDone counts finished obstacle stages so a later function
// refuses to run on a state it does not expect.
class TstFullDiskE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void obstacleWhileRunning_data();
    void obstacleWhileRunning();
    void shutDownLogsTheConnection();

private:
    QByteArray xdotool(const QStringList& args, bool* ok = nullptr) const;
    QList<qulonglong> boxes() const;
    QString backup(const QString& name) const;
    bool backupShows(qint64 rx) const;
    bool push(quint64 bytes);
    QString programOutput() const { return m_program->output(); }

    std::unique_ptr<NetNs> m_ns;
    std::unique_ptr<TestEnv> m_env;
    std::optional<ScopedMount> m_disk;
    AppPaths m_paths;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<ProgramProcess> m_program;
    // Grows only after pushBytes succeeds, so it can be compared with lastVolRX in the backup and
    // with the logged VolumenRX.
    qint64 m_pushed = 0; // bytes received by the pair since the program started
    int m_stagesDone = 0;
};

void TstFullDiskE2e::initTestCase()
{
    m_ns = NetNs::fromEnvironment();
    if (const QString why = e2eUnavailableReason(m_ns.get()); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_x = std::make_unique<XServer>();
    QString error;
    QVERIFY2(m_x->start({}, &error), qPrintable(error));

    m_env = std::make_unique<TestEnv>();
    // Restricts the runtime folder to its owner before the program is started there.
    QFile::setPermissions(m_env->runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString small = m_env->root() + QStringLiteral("/small");
    // Both the config and the data folders lie on this 2 MB tmpfs, so filling it starves the key
    // store and the log alike.
    m_disk.emplace(ScopedMount::tmpfs(small, "2m"));
    QVERIFY(m_disk->ok());
    m_paths = {small + QStringLiteral("/config"), small + QStringLiteral("/data"), m_env->runtimeDir()};

    QVERIFY2(prepareProgramFiles(*m_ns, m_paths,
                                 {{QStringLiteral("BAKInt"), QString::number(kBackupSeconds)},
                                  {QStringLiteral("Titlebar"), QStringLiteral("0")}}) > 0,
             "veth0 is not in the table, or the files cannot be prepared");
    {
        // The log is filled through LogDatabase before the program runs, and closed at the end of
        // this scope so the program finds a finished file.
        ScriptedMessageBoxes answers;
        LogDatabase log(answers);
        log.OpenLogDatabase(m_paths.appPath(), QStringLiteral("icdb.mdb"));
        QVERIFY(!log.dbMissing());
        for (int n = 0; n < kLoggedRows; ++n)
            QVERIFY(log.appendRow(loggedRow(n)));
        log.CloseLogDatabase();
    }

    m_program = std::make_unique<ProgramProcess>(*m_x, QStringLiteral(PEGELWART_EXE),
                                                 m_env->root() + QStringLiteral("/pegelwart.out"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_paths.configHome);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_paths.dataHome);
    QVERIFY(m_program->start(env));
    // A backup showing 0 received bytes means the program is up and writing backups before any
    // traffic is pushed.
    QVERIFY2(QTest::qWaitFor([this] { return backupShows(0); }, kDeadlineMs), qPrintable(programOutput()));
}

void TstFullDiskE2e::cleanupTestCase()
{
    // The program goes first so nothing writes to the mount while it is undone, and the X server
    // it draws on goes last.
    m_program.reset();
    m_disk.reset();
    m_x.reset();
}

void TstFullDiskE2e::obstacleWhileRunning_data()
{
    QTest::addColumn<bool>("readOnly"); // else the disk fills up
    QTest::newRow("disk full") << false;
    QTest::newRow("key store's folder turned read-only") << true;
}

void TstFullDiskE2e::obstacleWhileRunning()
{
    QFETCH(bool, readOnly);
    // Data rows run in the order added: the read-only row finds the disk-full row done, and if
    // that row failed this one stops at once.
    QVERIFY2(m_stagesDone == (readOnly ? 1 : 0), "needs the previous stage");
    const QString small = m_env->root() + QStringLiteral("/small");
    std::optional<ScopedMount> ro;
    if (readOnly) {
        // Bound read-only over the key store's folder only; the optional ends the bind when reset
        // below or when the function leaves early.
        ro.emplace(ScopedMount::readOnlyBind(m_paths.registryFolder()));
        QVERIFY(ro->ok());
    } else {
        // Later the removal of the file named filler must succeed, so the room comes back through
        // that file alone.
        fillUp(small);
    }
    // Taken while the fault starts; it must still hold after three failing backups.
    const QString before = backup(QStringLiteral("lastVolRX"));

    // Traffic changes the backup's values, so each backup has to write.
    QVERIFY(push(20000));
    QVERIFY2(QTest::qWaitFor([this] { return boxes().size() == 1; }, kDeadlineMs), qPrintable(programOutput()));
    // The window id for xdotool; focusing it and pressing Return dismisses the box like a user
    // would.
    const qulonglong box = boxes().first();
    // Read while the fault lasts: the backups that fail after it tell nothing new.
    bool ok = false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box)}, &ok);
    QVERIFY(ok);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")}, &ok);
    QVERIFY(ok);
    // The box must really be gone, otherwise the checks for no new box below would see this one.
    QVERIFY(QTest::qWaitFor([this] { return boxes().isEmpty(); }, kDeadlineMs));
    for (int backup = 0; backup < 3; ++backup) {
        QVERIFY(push(1000));
        QTest::qWait(kBackupSeconds * 1000);
        QVERIFY2(boxes().isEmpty(), "the failing backup was told again");
    }
    QCOMPARE(backup(QStringLiteral("lastVolRX")), before);

    // Room again: the next backup holds every byte metered meanwhile.
    if (readOnly)
        ro.reset();
    else
        QVERIFY(QFile::remove(small + QStringLiteral("/filler")));
    // Every byte pushed since start, including those pushed during the fault, must appear in the
    // first backup that can be written again.
    QVERIFY2(QTest::qWaitFor([this] { return backupShows(m_pushed); }, kDeadlineMs),
             qPrintable(QStringLiteral("lastVolRX %1, pushed %2")
                            .arg(backup(QStringLiteral("lastVolRX")))
                            .arg(m_pushed)));
    QVERIFY(boxes().isEmpty());

    // Read directly, not through the program: the pre-logged rows are neither lost nor doubled,
    // and the file is undamaged.
    RawConnection log(m_paths.appPath() + QStringLiteral("icdb.mdb"));
    QCOMPARE(log.value(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")).toLongLong(), qint64(kLoggedRows));
    QCOMPARE(log.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    ++m_stagesDone;
}

// The connection metered through both faults ends in the log at the exit.
void TstFullDiskE2e::shutDownLogsTheConnection()
{
    QVERIFY2(m_stagesDone == 2, "needs the previous stages");
    m_program->process().terminate();
    QVERIFY(m_program->process().waitForFinished(15000));
    QCOMPARE(m_program->process().exitCode(), 0);
    // appExitOK is read back as the text 1, so the program marked a normal exit in the key store.
    QCOMPARE(backup(QStringLiteral("appExitOK")), QStringLiteral("1"));
    RawConnection log(m_paths.appPath() + QStringLiteral("icdb.mdb"));
    QCOMPARE(log.value(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")).toLongLong(), qint64(kLoggedRows + 1));
    // The newest row holds all inbound bytes of both stages, so one connection spans both faults.
    QCOMPARE(log.value(QStringLiteral("SELECT VolumenRX FROM tbl_Data ORDER BY ID DESC LIMIT 1")).toLongLong(),
             m_pushed);
}

QByteArray TstFullDiskE2e::xdotool(const QStringList& args, bool* ok) const
{
    return XDoTool(m_x->environment()).run(args, ok);
}

QList<qulonglong> TstFullDiskE2e::boxes() const
{
    QList<qulonglong> ids;
    const QByteArray out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), kBoxName});
    // Lines that are empty or not a number convert to 0 and are skipped.
    for (const QByteArray& line : out.split('\n'))
        if (const qulonglong id = line.trimmed().toULongLong())
            ids << id;
    return ids;
}

QString TstFullDiskE2e::backup(const QString& name) const
{
    Registry reg(m_paths.registryFolder());
    RegValue v;
    // An empty string when the value cannot be read, which never equals a number in backupShows.
    return reg.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, v) ? v.text : QString();
}

bool TstFullDiskE2e::backupShows(qint64 rx) const
{
    return backup(QStringLiteral("lastVolRX")) == QString::number(rx);
}

bool TstFullDiskE2e::push(quint64 bytes)
{
    QString error;
    if (!m_ns->pushBytes(bytes, NetNs::Direction::In, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    m_pushed += qint64(bytes);
    return true;
}

int main(int argc, char** argv)
{
    // Runs the whole test inside the network namespace, so the veth pair carries only what push
    // sends.
    return NetNs::runInside(argc, argv, [](int c, char** v) {
        QCoreApplication app(c, v);
        TstFullDiskE2e test;
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_fulldisk_e2e.moc"
