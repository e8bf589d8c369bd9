// The single-instance lock lives in a folder of the user's own: the runtime
// folder where it is one, else a 0700 folder under the user's state folder,
// never the shared temp folder. The folder is checked before the lock is
// taken; and another user who plants a lock in the shared temp folder no
// longer keeps the program from starting (two users through setpriv).
// The second part needs root and setpriv, and skips without them.

#include "common/paths.h"
#include "engine/singleinstance.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 61001;   // the user who starts the program
constexpr uid_t kOther = 61002;  // another user of the same machine

struct FileState
{
    bool exists = false;
    uid_t owner = 0;
    mode_t mode = 0;
};

FileState stateOf(const QString& path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_uid, st.st_mode & 07777};
}

// Runs `args` as `uid` (and its own group, no others); its exit code, -1 when it did not run.
int runAs(uid_t uid, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                                                   QStringLiteral("--clear-groups")} + args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

} // namespace

class TstInstanceFolder : public QObject
{
    Q_OBJECT

private slots:
    void makePrivateFolder_data();
    void makePrivateFolder();
    void folderFromTheEnvironment_data();
    void folderFromTheEnvironment();
    void plantedLockDoesNotStopTheStart();
};

void TstInstanceFolder::makePrivateFolder_data()
{
    QTest::addColumn<QString>("before"); // "missing", "0755", "0777", "0770", "other", "link", "file"
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("modeAfter"); // -1: as before
    QTest::newRow("missing: made 0700") << "missing" << true << 0700;
    QTest::newRow("ours, only we write") << "0755" << true << 0755;
    QTest::newRow("ours, all may write: repaired") << "0777" << true << 0700;
    QTest::newRow("ours, the group may write: repaired") << "0770" << true << 0700;
    QTest::newRow("another user's: refused") << "other" << false << -1;
    QTest::newRow("a link to a folder of ours: refused") << "link" << false << -1;
    QTest::newRow("a file: refused") << "file" << false << -1;
}

void TstInstanceFolder::makePrivateFolder()
{
    QFETCH(QString, before);
    QFETCH(bool, taken);
    QFETCH(int, modeAfter);
    if (before == QLatin1String("other") && !TestEnv::isRoot())
        QSKIP("giving a folder to another user needs root");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/pegelwart"));
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("state"))));
    if (before == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), path));
    } else if (before == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (before != QLatin1String("missing")) {
        QVERIFY(::mkdir(name.constData(), 0700) == 0);
        if (before == QLatin1String("other"))
            QVERIFY(::chown(name.constData(), kOther, kOther) == 0);
        else
            QVERIFY(::chmod(name.constData(), mode_t(before.toInt(nullptr, 8))) == 0);
    }
    const FileState was = stateOf(path);

    QCOMPARE(::makePrivateFolder(path), taken);
    const FileState is = stateOf(path);
    QVERIFY(is.exists);
    if (modeAfter < 0) {
        QCOMPARE(is.owner, was.owner);
        QCOMPARE(is.mode, was.mode);
    } else {
        QCOMPARE(is.owner, ::getuid());
        QCOMPARE(int(is.mode), modeAfter);
        QVERIFY(isPrivateFolder(path));
    }
    // Where the folder is refused, no lock is taken there, and that is no sign of another instance.
    const InstanceLock lock = TakeInstanceLock(path);
    QCOMPARE(bool(lock.lock), taken);
    QVERIFY(!lock.otherInstance);
}

void TstInstanceFolder::folderFromTheEnvironment_data()
{
    QTest::addColumn<QString>("runtime"); // "unset", "ours", "shared" (1777), "other"
    QTest::addColumn<bool>("usesRuntime");
    QTest::newRow("no runtime folder") << "unset" << false;
    QTest::newRow("a runtime folder of ours") << "ours" << true;
    QTest::newRow("a runtime folder all may write to") << "shared" << false;
    QTest::newRow("another user's runtime folder") << "other" << false;
}

void TstInstanceFolder::folderFromTheEnvironment()
{
    QFETCH(QString, runtime);
    QFETCH(bool, usesRuntime);
    if (runtime == QLatin1String("other") && !TestEnv::isRoot())
        QSKIP("giving a folder to another user needs root");
    TestEnv env;
    const QString state = env.root() + QStringLiteral("/state");
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QByteArray runtimeName = QFile::encodeName(env.runtimeDir());
    if (runtime == QLatin1String("unset"))
        qunsetenv("XDG_RUNTIME_DIR");
    else if (runtime == QLatin1String("shared"))
        QVERIFY(::chmod(runtimeName.constData(), 01777) == 0);
    else if (runtime == QLatin1String("other"))
        QVERIFY(::chown(runtimeName.constData(), kOther, kOther) == 0);

    const AppPaths paths = AppPaths::fromEnvironment();
    if (savedState.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", savedState);
    QCOMPARE(paths.runtimeDir, usesRuntime ? env.runtimeDir() : state + QStringLiteral("/pegelwart"));
    // Reading the environment creates nothing: the command line's runs write nothing.
    QVERIFY(!QFileInfo::exists(state));
}

// Another user plants a lock where the program of this user used to look
// without a runtime folder: the shared temp folder. The program starts
// anyway, with its lock in its own state folder.
void TstInstanceFolder::plantedLockDoesNotStopTheStart()
{
    if (!TestEnv::isRoot())
        QSKIP("needs root to act as two users");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs setpriv (util-linux)");

    QTemporaryDir base(QStringLiteral("/tmp/pw-instance-XXXXXX"));
    QVERIFY(base.isValid());
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString shared = base.filePath(QStringLiteral("tmp"));
    const QString home = base.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(home));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    QVERIFY(::chown(QFile::encodeName(home).constData(), kUser, kUser) == 0);
    QVERIFY(::chmod(QFile::encodeName(home).constData(), 0700) == 0);

    // Two bytes in the shared folder, under the name the user's lock had there.
    const QString planted = shared + QStringLiteral("/pegelwart-%1.lock").arg(kUser);
    QCOMPARE(runAs(kOther, {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("printf 1x > \"$0\""), planted}),
             0);
    QCOMPARE(stateOf(planted).owner, kOther);

    QProcess program;
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), shared);
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kUser), QStringLiteral("--regid=%1").arg(kUser),
                                              QStringLiteral("--clear-groups"), QStringLiteral(PEGELWART_EXE)});
    QVERIFY(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished(10000);
    });

    // Its lock, in its own folder; the program goes on (to its first question: no log yet).
    const QString folder = home + QStringLiteral("/.local/state/pegelwart");
    const QString lock = folder + QStringLiteral("/pegelwart-%1.lock").arg(kUser);
    QTRY_VERIFY2_WITH_TIMEOUT(stateOf(lock).exists, qPrintable(QString::fromLocal8Bit(program.readAll())), 20000);
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(stateOf(lock).owner, kUser);
    const FileState f = stateOf(folder);
    QCOMPARE(f.owner, kUser);
    QCOMPARE(int(f.mode), 0700);
    // The planted file is left to its owner.
    QCOMPARE(stateOf(planted).owner, kOther);
}

QTEST_GUILESS_MAIN(TstInstanceFolder)
#include "tst_instancefolder.moc"
