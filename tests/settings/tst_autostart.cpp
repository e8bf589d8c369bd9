// The autostart entry on disk: tick, untick, tick again, a program path that
// needs quoting, an autostart folder that refuses the write or the delete,
// and desktop-file-validate on what was written.

#include "settings/autostart.h"
#include "support/mounts.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace {

// Returns the whole file decoded as UTF-8, or a null QString when it cannot be opened, so a
// missing entry makes the later comparisons fail instead of this helper.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Gives what follows "Exec=" on the first line starting with it, with the five prefix characters
// cut off; an entry with no such line yields an empty string. Example: "Exec=/usr/bin/x /min"
// gives "/usr/bin/x /min".
QString execLine(const QString& entry)
{
    for (const QString& line : entry.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    return {};
}

} // namespace

class TstAutostart : public QObject
{
    Q_OBJECT

private slots:
    void tickUntickTick();
    void execQuoting_data();
    void execQuoting();
    void validEntry();
    void refusedFolder_data();
    void refusedFolder();
    void refusedDelete();
    void startedFromImage_data();
    void startedFromImage();
};

void TstAutostart::tickUntickTick()
{
    TestEnv env;
    ScriptedMessageBoxes boxes;
    const QString folder = env.configHome() + QStringLiteral("/autostart");
    // The entry file's name depends on the folder only: a fixed file name inside the given folder,
    // whatever the program path.
    Autostart a(folder, QStringLiteral("/opt/pegelwart/bin/pegelwart"), boxes);
    QCOMPARE(a.entryFile(), folder + QStringLiteral("/pegelwart.desktop"));

    // Unticked with no entry: nothing happens, nothing is said.
    a.chkAutostartClicked(false);
    QVERIFY(!QFile::exists(a.entryFile()));

    // Ticking writes the entry: its Exec line is the program path followed by " /min", and the
    // file must open with the group header line.
    a.chkAutostartClicked(true);
    const QString entry = readAll(a.entryFile());
    QCOMPARE(execLine(entry), QStringLiteral("/opt/pegelwart/bin/pegelwart /min"));
    QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // Each required key=value must be a whole line of the entry, not merely a substring; QVERIFY2
    // prints the missing line on failure.
    for (const char* line : {"Type=Application", "Name=Pegelwart", "Icon=pegelwart", "X-GNOME-Autostart-enabled=true"})
        QVERIFY2(entry.split(QLatin1Char('\n')).contains(QString::fromLatin1(line)), line);

    a.chkAutostartClicked(false);
    QVERIFY(!QFile::exists(a.entryFile()));

    // An entry another copy wrote elsewhere is replaced by this program's.
    Autostart other(folder, QStringLiteral("/old/place/pegelwart"), boxes);
    // A second Autostart on the same folder writes the same entry file with another program path;
    // ticking in a must then overwrite it rather than keep it.
    other.chkAutostartClicked(true);
    a.chkAutostartClicked(true);
    QCOMPARE(execLine(readAll(a.entryFile())), QStringLiteral("/opt/pegelwart/bin/pegelwart /min"));
    // Hidden files are counted too, so no second entry or leftover file may sit beside the one
    // entry.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // No step above, including the untick with no entry present, may show a message box.
    QVERIFY(boxes.shown.isEmpty());
}

void TstAutostart::execQuoting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    // Each row pairs a program path with the exact text execProgram must give; a path with no
    // blank or special character stays unquoted.
    QTest::newRow("plain") << QStringLiteral("/usr/bin/pegelwart") << QStringLiteral("/usr/bin/pegelwart");
    // A blank in the path puts double quotes around the whole path.
    QTest::newRow("blank") << QStringLiteral("/home/anna/Meine Programme/pegelwart")
                           << QStringLiteral("\"/home/anna/Meine Programme/pegelwart\"");
    // Inside quotes ", `, $ and \ take a backslash, and the value's own escape
    // doubles each backslash: "/a b/\\"x\\"\\$y" in the file.
    QTest::newRow("quote and dollar") << QStringLiteral("/a b/\"x\"$y")
                                      << QStringLiteral("\"/a b/\\\\\"x\\\\\"\\\\$y\"");
    // One backslash in the path becomes two by the quoting and four by the value's own escape; in
    // the C++ literal each of those is written twice, eight in all.
    QTest::newRow("backslash") << QStringLiteral("/a\\b") << QStringLiteral("\"/a\\\\\\\\b\"");
    // A percent sign is doubled even when the path needs no quotes.
    QTest::newRow("percent") << QStringLiteral("/opt/100%/pegelwart") << QStringLiteral("/opt/100%%/pegelwart");
    // Non-ASCII letters pass through unchanged and unquoted.
    QTest::newRow("umlaut") << QStringLiteral("/opt/Zähler/pegelwart") << QStringLiteral("/opt/Zähler/pegelwart");
}

void TstAutostart::execQuoting()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    // Only the static execProgram is exercised here; no file is written.
    QCOMPARE(Autostart::execProgram(path), exec);
}

// The desktop's own checker accepts the file, blanks and quotes included.
void TstAutostart::validEntry()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate (desktop-file-utils) is not installed");
    TestEnv env;
    ScriptedMessageBoxes boxes;
    // The third path mixes blank, quotes, dollar, backslash and percent, so one Exec line carries
    // every escaping rule at once.
    for (const QString& path : {QStringLiteral("/usr/bin/pegelwart"), QStringLiteral("/home/anna/Meine Programme/pegelwart"),
                                QStringLiteral("/a b/\"x\"$y\\z%")}) {
        // All passes share one folder, so each pass overwrites the previous entry before it is
        // validated.
        Autostart a(env.configHome() + QStringLiteral("/autostart"), path, boxes);
        a.chkAutostartClicked(true);
        QProcess p;
        p.start(validator, {a.entryFile()});
        // The 30 s cap makes a hung validator fail the test instead of stalling it.
        QVERIFY(p.waitForFinished(30000));
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        // Success needs a zero exit code and no output at all, so any warning fails the row; the
        // output is printed as the failure text.
        QVERIFY2(p.exitCode() == 0 && out.trimmed().isEmpty(), out.constData());
    }
}

void TstAutostart::refusedFolder_data()
{
    // Two ways the entry cannot be created: the folder exists but is mounted read-only, or a plain
    // file sits where the folder must be made.
    QTest::addColumn<bool>("readOnlyMount");
    QTest::newRow("read-only bind mount") << true;
    QTest::newRow("a file where the folder must be") << false;
}

void TstAutostart::refusedFolder()
{
    QFETCH(bool, readOnlyMount);
    TestEnv env;
    ScriptedMessageBoxes boxes;
    const QString folder = env.configHome() + QStringLiteral("/autostart");
    // std::optional lets only the first row hold a mount; it lives until the test returns, after
    // all the checks below.
    std::optional<ScopedMount> mount;
    if (readOnlyMount) {
        if (!TestEnv::isRoot())
            QSKIP("a bind mount needs root");
        // The folder must exist before it can be bind-mounted over itself.
        QDir().mkpath(folder);
        mount.emplace(ScopedMount::readOnlyBind(folder));
        QVERIFY(mount->ok());
    } else {
        // Opening the path for writing creates an empty file where the autostart folder belongs.
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    Autostart a(folder, QStringLiteral("/usr/bin/pegelwart"), boxes);
    a.chkAutostartClicked(true);
    // Exactly one box with the fixed text and caption, a critical icon and a lone OK button.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("Der Autostart-Eintrag konnte nicht angelegt werden !"));
    QCOMPARE(boxes.shown[0].caption, QStringLiteral("ERROR !"));
    QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Critical);
    QCOMPARE(boxes.shown[0].buttons, MessageBoxes::Buttons::Ok);
    // No entry file may have been made.
    QVERIFY(!QFileInfo(a.entryFile()).isFile());

    // Nothing there to delete: still nothing to say.
    a.chkAutostartClicked(false);
    // The untick after a failed creation finds no entry and adds no second box.
    QCOMPARE(boxes.shown.size(), 1);
}

void TstAutostart::refusedDelete()
{
    // The root check comes before TestEnv, so a skipped run sets nothing up.
    if (!TestEnv::isRoot())
        QSKIP("a bind mount needs root");
    TestEnv env;
    ScriptedMessageBoxes boxes;
    const QString folder = env.configHome() + QStringLiteral("/autostart");
    Autostart a(folder, QStringLiteral("/usr/bin/pegelwart"), boxes);
    // The entry is written while the folder is still writable; only then is the folder made
    // read-only.
    a.chkAutostartClicked(true);
    QVERIFY(QFile::exists(a.entryFile()));
    {
        // The inner block bounds the mount's lifetime to the delete attempt and its checks.
        ScopedMount mount = ScopedMount::readOnlyBind(folder);
        QVERIFY(mount.ok());
        a.chkAutostartClicked(false);
        // Deleting through the read-only mount fails: exactly one box with the delete message, and
        // the entry stays in place.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Der Autostart-Eintrag konnte nicht gelöscht werden !")});
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("ERROR !"));
        QVERIFY(QFile::exists(a.entryFile()));
    }
}

void TstAutostart::startedFromImage_data()
{
    QTest::addColumn<QString>("appImage"); // relative to the test's folder where it starts with "@"
    QTest::addColumn<bool>("imageStarts");
    // A null QString means the variable is unset for this row.
    QTest::newRow("not from an image") << QString() << false;
    QTest::newRow("the image file") << "@/Downloads/Pegel wart.AppImage" << true;
    // A link to the image counts as the image; the expected Exec line uses the link path itself,
    // since it is built from appImage.
    QTest::newRow("a link to the image") << "@/pegelwart-link" << true;
    // A relative path, a missing file and a folder all fall back to the running program's path.
    QTest::newRow("relative path") << "Downloads/Pegel wart.AppImage" << false;
    QTest::newRow("missing file") << "@/Downloads/gone.AppImage" << false;
    QTest::newRow("a folder") << "@/Downloads" << false;
}

// Started from a mounted image, the entry starts the image file, which is
// still there at the next log-in; the running program's path lies inside
// the image's mount, which is not.
void TstAutostart::startedFromImage()
{
    QFETCH(QString, appImage);
    QFETCH(bool, imageStarts);
    TestEnv env;
    // A real, empty image file with a blank in its name and a symlink to it are made for every
    // row, even those that do not use them.
    QVERIFY(QDir().mkpath(env.root() + QStringLiteral("/Downloads")));
    const QString image = env.root() + QStringLiteral("/Downloads/Pegel wart.AppImage");
    {
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(image, env.root() + QStringLiteral("/pegelwart-link")));
    if (appImage.startsWith(QLatin1Char('@')))
        appImage = env.root() + appImage.mid(1);
    // Both the value and whether it was set are saved, so the restore can tell an empty variable
    // from an unset one.
    const QByteArray saved = qgetenv("APPIMAGE");
    const bool wasSet = qEnvironmentVariableIsSet("APPIMAGE");
    if (appImage.isNull())
        qunsetenv("APPIMAGE");
    else
        qputenv("APPIMAGE", appImage.toUtf8());
    // The running path lies inside a temporary mount point, the place an entry must not point to.
    const QString running = QStringLiteral("/tmp/.mount_PegelwXYZ/usr/bin/pegelwart");
    ScriptedMessageBoxes boxes;
    // The environment is restored right after construction and before the entry is written, so the
    // test expects the constructor to read APPIMAGE.
    Autostart a(env.configHome() + QStringLiteral("/autostart"), running, boxes);
    if (wasSet)
        qputenv("APPIMAGE", saved);
    else
        qunsetenv("APPIMAGE");
    a.chkAutostartClicked(true);
    QVERIFY(boxes.shown.isEmpty());
    // The expected line is built with execProgram itself, so the blank in the image name is quoted
    // by the rules checked in execQuoting.
    QCOMPARE(execLine(readAll(a.entryFile())),
             Autostart::execProgram(imageStarts ? appImage : running) + QStringLiteral(" /min"));
}

QTEST_GUILESS_MAIN(TstAutostart)
#include "tst_autostart.moc"
