// Every window of the real program as a screen reader reads it: on its own X
// server (Xvfb, openbox) with a private session bus and the accessibility
// bus, with only Liberation or only DejaVu installed as fonts, at 96 dpi and
// at a scale factor of 2. Each run opens every window by pressing its
// buttons through the accessibility bus and walks them all; it fails on a
// control without a name, a label whose text is wider than the room it is
// shown in, and controls that overlap.
// With PEGELWART_SHOTS set to a folder, each run leaves a picture of the screen there.
// Needs Xvfb, openbox, dbus-daemon, at-spi2-core, python3-gi and gir1.2-atspi-2.0.

#include "common/messageboxes.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/accessibility.h"
#include "support/childprocess.h"
#include "support/faketimedate1.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/trayer.h"
#include "support/xdotool.h"
#include "support/xserver.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr qint64 GB = 1024LL * 1024 * 1024;

// A font configuration that knows one family's folder and nothing else, with
// Debian's usual substitution rules (Arial and Times New Roman by metrics).
bool writeFontConfig(const QString& path, const QString& fontDir, const QString& cacheDir)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        "  <dir>%1</dir>\n  <cachedir>%2</cachedir>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n").arg(fontDir, cacheDir);
    return f.write(xml.toUtf8()) > 0;
}

ConnectionRecord row(QDate day, QTime begin, QTime end, qint64 rx, qint64 tx)
{
    ConnectionRecord r;
    r.Datum = day;
    r.Beginn = begin;
    r.Ende = end;
    r.Dauer = begin.secsTo(end);
    r.VolumenRX = rx;
    r.VolumenTX = tx;
    r.Volumen = rx + tx;
    r.PreisMB = 0.015;
    r.Kosten = double(rx + tx) / 1024 / 1024 * 0.015;
    r.Interface = QStringLiteral("enp0s31f6 (Kabelmodem im Flur)");
    return r;
}

} // namespace

class TstAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyWindowReads_data();
    void everyWindowReads();
};

void TstAccessibility::initTestCase()
{
    XServer::Options options;
    options.windowManager = QStringLiteral("openbox");
    for (const QString& why : {XServer::unavailableReason(options), AccessibilityBus::unavailableReason(),
                               QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
                                   ? QStringLiteral("needs dbus-daemon")
                                   : QString()}) {
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
}

void TstAccessibility::everyWindowReads_data()
{
    QTest::addColumn<QString>("fontDir");
    QTest::addColumn<QString>("scale");
    const QString liberation = QStringLiteral("/usr/share/fonts/truetype/liberation");
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu");
    QTest::newRow("liberation-96dpi") << liberation << QStringLiteral("1");
    QTest::newRow("liberation-scale2") << liberation << QStringLiteral("2");
    QTest::newRow("dejavu-96dpi") << dejavu << QStringLiteral("1");
    QTest::newRow("dejavu-scale2") << dejavu << QStringLiteral("2");
}

void TstAccessibility::everyWindowReads()
{
    QFETCH(QString, fontDir);
    QFETCH(QString, scale);
    if (!QFileInfo(fontDir).isDir())
        QSKIP(qPrintable(QStringLiteral("no fonts in ") + fontDir));

    XServer x;
    XServer::Options options;
    options.windowManager = QStringLiteral("openbox");
    options.screen = scale == QLatin1String("2") ? QStringLiteral("2560x2048x24") : QStringLiteral("1280x1024x24");
    QString error;
    QVERIFY2(x.start(options, &error), qPrintable(error));
    PrivateBus bus;
    QVERIFY2(bus.start(&error), qPrintable(error));
    AccessibilityBus a11y(bus);
    QVERIFY2(a11y.start(x, &error), qPrintable(error));

    TestEnv env;
    const AppPaths paths = AppPaths::fromEnvironment();
    Registry reg(paths.registryFolder());
    QVERIFY(reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
    QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("Titlebar"),
                              RegValue::fromText(QStringLiteral("0"))));
    {
        // A log whose widest figures the grid must show whole: a 10 GB connection, long dates and times.
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
        QVERIFY(!log.dbMissing());
        const QDate today = QDate::currentDate();
        QVERIFY(log.appendRow(row(today.addDays(-1), QTime(8, 58, 57), QTime(23, 59, 58), 10 * GB, 2 * GB)).ok());
        QVERIFY(log.appendRow(row(today, QTime(10, 0, 0), QTime(10, 55, 59), 123456789, 9876543)).ok());
        log.CloseLogDatabase();
    }
    QTemporaryDir fonts;
    QVERIFY(writeFontConfig(fonts.filePath(QStringLiteral("fonts.conf")), fontDir, fonts.filePath(QStringLiteral("cache"))));

    // A notification area, for the tray menu's own entry.
    Trayer tray(x);
    const bool withTray = Trayer::unavailableReason().isEmpty() && tray.start(&error);

    QProcess program;
    x.prepareChild(program);
    QProcessEnvironment penv = a11y.environment(program.processEnvironment());
    penv.insert(QStringLiteral("FONTCONFIG_FILE"), fonts.filePath(QStringLiteral("fonts.conf")));
    penv.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    penv.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    penv.remove(QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"));
    program.setProcessEnvironment(penv);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(PEGELWART_EXE), {});
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
    // Ended on every way out of this function, a failed check included.
    struct Ending
    {
        QProcess& p;
        ~Ending()
        {
            p.terminate();
            p.waitForFinished(15000);
        }
    } ending{program};

    // The context menu first, while nothing covers the main window's corner it is opened at.
    const AtspiWalk walk = a11y.walk(program.processId(),
                                     {QStringLiteral("Pegelwart/menu:&Prognose und Warnungen…"),
                                      QStringLiteral("Prognose/Einrichten…"), QStringLiteral("Pegelwart/Optionen"),
                                      QStringLiteral("Optionen/Interface Info"), QStringLiteral("Pegelwart/About"),
                                      QStringLiteral("Pegelwart/Verbindungen")});
    // A picture of each window, brought to the front in turn.
    const QString shots = qEnvironmentVariable("PEGELWART_SHOTS");
    for (const QString& window : walk.windows) {
        if (shots.isEmpty())
            break;
        const XDoTool user(x.environment());
        const QByteArray id = user.run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QLatin1Char('^') + QRegularExpression::escape(window) + QLatin1Char('$')})
                                  .split('\n')
                                  .first()
                                  .trimmed();
        if (id.isEmpty())
            continue;
        user.run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(id)});
        QTest::qWait(300);
        // Where the window's contents are on the screen, as the server has them.
        QProcess info;
        info.setProcessEnvironment(x.environment());
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(id)});
        info.waitForFinished(10000);
        QMap<QString, QString> geometry;
        for (const QByteArray& line : info.readAllStandardOutput().split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                geometry.insert(QString::fromLatin1(line.left(colon).trimmed()),
                                QString::fromLatin1(line.mid(colon + 1).trimmed()));
        }
        QProcess shot;
        shot.setProcessEnvironment(x.environment());
        shot.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pw_xshot"),
                   {shots + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()) + QLatin1Char('-') +
                        QString(window).remove(QLatin1Char('.')).replace(QLatin1Char(' '), QLatin1Char('_')) +
                        QStringLiteral(".png"),
                    geometry.value(QStringLiteral("Absolute upper-left X")),
                    geometry.value(QStringLiteral("Absolute upper-left Y")), geometry.value(QStringLiteral("Width")),
                    geometry.value(QStringLiteral("Height"))});
        shot.waitForFinished(20000);
    }
    QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
    // The tray menu's entry opens the window "Prognose" again once "OK" has sent the main window there.
    AtspiWalk fromTray;
    if (withTray) {
        const AtspiWalk toTray = a11y.walk(program.processId(), {QStringLiteral("Prognose/OK"), QStringLiteral("Pegelwart/OK")});
        QVERIFY2(toTray.error.isEmpty(), qPrintable(toTray.error + QStringLiteral("; first walk read: ") + walk.windows.join(QStringLiteral(", "))));
        const std::uint32_t icon = tray.waitForIcon("pegelwart");
        QVERIFY2(icon != 0, "no icon in the tray");
        QProcess info;
        info.setProcessEnvironment(x.environment());
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(icon)});
        info.waitForFinished(10000);
        QMap<QString, int> at;
        for (const QByteArray& line : info.readAllStandardOutput().split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                at.insert(QString::fromLatin1(line.left(colon).trimmed()), line.mid(colon + 1).trimmed().toInt());
        }
        const QString point = QStringLiteral("@%1,%2")
                                  .arg(at.value(QStringLiteral("Absolute upper-left X")) + at.value(QStringLiteral("Width")) / 2)
                                  .arg(at.value(QStringLiteral("Absolute upper-left Y")) + at.value(QStringLiteral("Height")) / 2);
        fromTray = a11y.walk(program.processId(), {point + QStringLiteral("/menu:&Prognose und Warnungen…")});
    }
    program.terminate();
    program.waitForFinished(15000);

    if (withTray) {
        QVERIFY2(fromTray.error.isEmpty(), qPrintable(fromTray.error));
        QVERIFY2(fromTray.windows.contains(QStringLiteral("Prognose")), qPrintable(fromTray.windows.join(QStringLiteral(", "))));
        QVERIFY2(fromTray.problems.isEmpty(), QJsonDocument(fromTray.problems).toJson().constData());
    }
    QVERIFY2(walk.error.isEmpty(), qPrintable(walk.error));
    for (const QString& window : {QStringLiteral("Pegelwart"), QStringLiteral("Optionen"),
                                  QStringLiteral("Interface Information"), QStringLiteral("About..."),
                                  QStringLiteral("Verbindungsdaten"), QStringLiteral("Prognose"),
                                  QStringLiteral("Gemeinsames Protokoll")}) {
        bool found = false;
        for (const QString& w : walk.windows)
            found = found || w == window || w.startsWith(window);
        QVERIFY2(found, qPrintable(window + QStringLiteral(" not read; read: ") + walk.windows.join(QStringLiteral(", "))));
    }
    if (qEnvironmentVariableIsSet("PW_DUMP")) qWarning("%s", QJsonDocument(walk.inventory).toJson(QJsonDocument::Compact).constData());
    if (!walk.problems.isEmpty())
        QFAIL(QJsonDocument(walk.problems).toJson().constData());
}

QTEST_GUILESS_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
