// Damaged or hostile program keys at start-up: the settings load ends on the
// defaults, with its write-failure messages where the key cannot be written, and
// never crashes or hangs on what it finds in the key's place.

#include "common/paths.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/keyfiles.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto HKLM = RegRoot::HKEY_LOCAL_MACHINE;

// What a first start writes: every default, in the order of the load.
const QByteArray kDefaults = kKeyHead + "\"GrundGeb\"=\"0,00\"\n\"FreiVol\"=\"0\"\n\"PreisMB\"=\"0,0000\"\n"
                                     "\"BAKInt\"=\"10\"\n\"ReadIfInt\"=\"500\"\n\"AbTag\"=\"1.\"\n"
                                     "\"cbxZeit\"=\"7\"\n\"Titlebar\"=\"1\"\n\"TimeSync\"=\"0\"\n"
                                     "\"HideToTray\"=\"1\"\n\"Autostart\"=\"0\"\n\"Stacking\"=\"0\"\n";

QByteArray noise(qsizetype size)
{
    QRandomGenerator gen(12); // the same bytes every run
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = char(gen.bounded(256));
    return out;
}

} // namespace

class TstKeyDamage : public QObject
{
    Q_OBJECT

private slots:
    void damagedKey_data()
    {
        QTest::addColumn<QString>("shape"); // "file", or what stands in the key file's place
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("repaired"); // the load leaves a sound key of the defaults

        const QByteArray stored = kKeyHead + "\"GrundGeb\"=\"12,50\"\n\"FreiVol\"=\"1000\"\n\"AbTag\"=\"15.\"\n";
        QTest::newRow("cut inside a value")
            << QStringLiteral("file") << stored.left(stored.size() - 5) << true;
        QTest::newRow("cut inside the header") << QStringLiteral("file") << stored.left(50) << true;
        QTest::newRow("zero-length file") << QStringLiteral("file") << QByteArray() << true;
        QTest::newRow("NUL bytes") << QStringLiteral("file") << QByteArray(4096, '\0') << true;
        QTest::newRow("64 KiB of noise") << QStringLiteral("file") << noise(65536) << true;
        QTest::newRow("noise after a sound start") << QStringLiteral("file") << kKeyHead + noise(512) << true;
        QTest::newRow("unclosed continuation") << QStringLiteral("file") << kKeyHead + "\"Bin\"=hex:01,\\\n"
                                               << true;
        QTest::newRow("hex type beyond 32 bits")
            << QStringLiteral("file") << kKeyHead + "\"GrundGeb\"=hex(123456789):00\n"
            << true;
        QTest::newRow("directory in its place") << QStringLiteral("directory") << QByteArray() << false;
        QTest::newRow("named pipe in its place") << QStringLiteral("fifo") << QByteArray() << false;
        QTest::newRow("link to an endless device") << QStringLiteral("/dev/zero") << QByteArray() << false;
        QTest::newRow("link to itself") << QStringLiteral("loop") << QByteArray() << false;
    }
    void damagedKey()
    {
        QFETCH(QString, shape);
        QFETCH(QByteArray, content);
        QFETCH(bool, repaired);
        TestEnv env;
        Registry registry(AppPaths::fromEnvironment().registryFolder());
        const QString path = registry.keyFile(HKLM, programKey());
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QByteArray target = QFile::encodeName(path);
        if (shape == QLatin1String("file")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        } else if (shape == QLatin1String("directory")) {
            QVERIFY(QDir().mkdir(path));
        } else if (shape == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(target.constData(), 0600), 0);
        } else if (shape == QLatin1String("loop")) {
            QCOMPARE(::symlink(target.constData(), target.constData()), 0);
        } else {
            QCOMPARE(::symlink(QFile::encodeName(shape).constData(), target.constData()), 0);
        }

        ScriptedMessageBoxes appBoxes;
        AppRegistry app(registry, appBoxes);
        ScriptedMessageBoxes boxes;
        Settings settings;
        InitApp(settings, app, boxes);

        // The tool runs on the defaults whatever it found.
        QCOMPARE(settings[Key::GrundGeb], QStringLiteral("0,00"));
        QCOMPARE(settings[Key::FreiVol], QStringLiteral("0"));
        QCOMPARE(settings[Key::AbTag], QStringLiteral("1."));
        QCOMPARE(settings[Key::ReadIfInt], QStringLiteral("500"));
        QCOMPARE(settings[Key::BAKInt], QStringLiteral("10"));
        QVERIFY(settings.isOn(Key::Titlebar));
        QVERIFY(!settings.isOn(Key::Autostart));
        QVERIFY(settings[Key::AdapChoice].isEmpty());  // chosen against the table afterwards

        if (repaired) {
            QVERIFY(boxes.shown.isEmpty());
            QCOMPARE(readAll(path), kDefaults);
            // What could not be read is kept beside the key, and said once.
            const QString copy = path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
            if (content.isEmpty()) {
                QVERIFY(appBoxes.shown.isEmpty());
                QVERIFY(!QFileInfo::exists(copy));
                return;
            }
            QCOMPARE(appBoxes.shown.size(), 1);
            QVERIFY(appBoxes.shown[0].text.contains(copy));
            QCOMPARE(readAll(copy), content);
            return;
        }
        // Nothing can be written where the key's file must be: the messages of
        // the load, and the obstacle left as it was.
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Error creating Registry-Key!")});
        QCOMPARE(appBoxes.texts(), QStringList{QStringLiteral("Error creating Registry-Key !")});
        QVERIFY(!QFileInfo(path).isFile() || QFileInfo(path).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TstKeyDamage)
#include "tst_keydamage.moc"
