// The program as main() wires it, around a scripted clock, table, tray and
// user: the exit paths, the close box, the test button, the tooltip's
// figures and the viewer's module, over a real hive and log.

#include "app/program.h"
#include "support/programdesk.h"
#include "support/recordingdisplay.h"
#include "settings/registry.h"
#include "support/fakeclock.h"
#include "support/faketrayhost.h"
#include "support/scriptediftable.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A desk of its own folders, with the tray or the taskbar as the way out of sight.
struct Desk
{
    TestEnv env;
    ProgramDesk desk;
    AppCore* core;
    ScriptedMessageBoxes& boxes = desk.boxes;
    ScriptedIfTableSource& src = desk.src;
    FakeTrayHost& tray = desk.tray;

    explicit Desk(bool hideToTray)
        : desk({adapter(2, QStringLiteral("eth0"))},
               {{QStringLiteral("HideToTray"), hideToTray ? QStringLiteral("1") : QStringLiteral("0")}}),
          core(&desk.core())
    {
    }
    MainWindow& w() const { return desk.main(); }

    QPushButton* button(const char* name) const { return desk.child<QPushButton>(w(), name); }
    QAction* mnBarExit() const { return w().findChild<QAction*>(QStringLiteral("mnBarExit")); }
};

} // namespace

class TstProgram : public QObject
{
    Q_OBJECT

private slots:
    void exitAnsweredNo_data();
    void exitAnsweredNo();
    void exitAnsweredYes();
    void trayMenuExit();
    void closeBoxShutsDownWithoutAsking();
    void testButton();
    void toolTipFromTheEngine();
    void viewerModule_data();
    void viewerModule();
};

void TstProgram::exitAnsweredNo_data()
{
    QTest::addColumn<bool>("hideToTray");
    QTest::newRow("to the tray") << true;
    QTest::newRow("to the taskbar") << false;
}

void TstProgram::exitAnsweredNo()
{
    QFETCH(bool, hideToTray);
    Desk d(hideToTray);
    QSignalSpy quit(d.core, &AppCore::quitRequested);
    d.boxes.queueAnswer(MessageBoxes::Answer::No);
    d.button("cmdExit")->click();

    QCOMPARE(d.boxes.shown.size(), 1);
    QCOMPARE(d.boxes.shown[0].text, QStringLiteral("Wollen Sie den Pegelwart wirklich beenden ?\n"
                                                   "Es werden dann keine Verbindungen mehr protokolliert !"));
    QCOMPARE(d.boxes.shown[0].icon, MessageBoxes::Icon::Question);
    QCOMPARE(d.boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
    QVERIFY(d.w().inTray());
    QCOMPARE(d.tray.visible, hideToTray);
    QCOMPARE(d.w().isMinimized(), !hideToTray);
    QCOMPARE(d.w().isVisible(), !hideToTray);
    QCOMPARE(quit.size(), 0);
}

void TstProgram::exitAnsweredYes()
{
    Desk d(true);
    QSignalSpy quit(d.core, &AppCore::quitRequested);
    d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
    d.button("cmdExit")->click();
    QCOMPARE(quit.size(), 1);
    QVERIFY(d.tray.hideCalls > 0);
}

void TstProgram::trayMenuExit()
{
    Desk d(true);
    QSignalSpy quit(d.core, &AppCore::quitRequested);
    d.w().goToTray();
    QVERIFY(d.tray.visible);

    // No: nothing changes.
    d.boxes.queueAnswer(MessageBoxes::Answer::No);
    d.mnBarExit()->trigger();
    QCOMPARE(d.boxes.shown.size(), 1);
    QVERIFY(d.tray.visible);
    QVERIFY(!d.w().isVisible());
    QVERIFY(d.w().inTray());
    QCOMPARE(quit.size(), 0);

    d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
    d.mnBarExit()->trigger();
    QVERIFY(!d.tray.visible);
    QCOMPARE(quit.size(), 1);
}

void TstProgram::closeBoxShutsDownWithoutAsking()
{
    Desk d(true);
    QSignalSpy quit(d.core, &AppCore::quitRequested);
    const int hidden = d.tray.hideCalls;
    QVERIFY(d.w().close());
    QVERIFY(d.boxes.shown.isEmpty());
    QCOMPARE(quit.size(), 1);
    QVERIFY(d.tray.hideCalls > hidden); // the shut-down removes the icon
}

void TstProgram::testButton()
{
    Desk d(true);
    RecordingDisplay recorder;
    recorder.follow(*d.core);
    const QList<TickFigures>& shown = recorder.figures;
    d.w().setTestButtonVisible(true);
    d.core->MeterTick(); // the start-up tick's artifact
    d.button("cmdTest")->click();
    d.core->MeterTick();
    d.button("cmdTest")->click();
    d.core->MeterTick();
    QCOMPARE(shown.size(), 1); // test mode added 10240 bytes once
    QCOMPARE(shown.last().display.lblTotal, QStringLiteral("10,0 kB "));
}

// The tooltip shows the figures the engine handed over with its last tick.
void TstProgram::toolTipFromTheEngine()
{
    Desk d(true);
    // The start-up's tick has run: the icon appears with its figures.
    d.w().goToTray();
    QCOMPARE(d.tray.toolTip, QStringLiteral("Aktuell: 0,00 MB / 0,00 € - Heute : 0,00 MB / 0,00 € "));

    d.src.rows[0].inOctets = 3 * 1048576;
    d.core->MeterTick();
    QCOMPARE(d.tray.toolTip, QStringLiteral("Aktuell: 3,00 MB / 0,00 € - Heute : 3,00 MB / 0,00 € "));
    d.tray.userEvent(TrayHost::Event::Other);
    QCOMPARE(d.tray.toolTip, QStringLiteral("Aktuell: 3,00 MB / 0,00 € - Heute : 3,00 MB / 0,00 € "));
}

void TstProgram::viewerModule_data()
{
    QTest::addColumn<QString>("module"); // what the one folder holds: "built", "none" or "text"
    QTest::addColumn<QString>("reason"); // what the box's reason says; empty: the viewer opens

    QTest::newRow("the build's module") << "built" << "";
    QTest::newRow("no module") << "none" << "pegelwart-viewer.so fehlt (gesucht in ";
    // Said in German first, the loader's own words after it.
    QTest::newRow("not a library") << "text" << "/pegelwart-viewer.so lässt sich nicht laden (";
}

// The viewer comes from its module at the first opening; without a usable
// module, a box says why each time and the program goes on.
void TstProgram::viewerModule()
{
    QFETCH(QString, module);
    QFETCH(QString, reason);
    const bool opens = module == QLatin1String("built");

    TestEnv env;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (module == QLatin1String("text")) {
        QFile file(folder.filePath(QStringLiteral("pegelwart-viewer.so")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    }
    ProgramDesk desk({adapter(2, QStringLiteral("eth0"))}, {}, nullptr,
                     QStringList{opens ? QStringLiteral(PW_VIEWER_MODULE_DIR) : folder.path()});
    auto* cmdShowConData = desk.child<QPushButton>(desk.main(), "cmdShowConData");
    const auto viewer = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmConData"))
                return w;
        return static_cast<QWidget*>(nullptr);
    };

    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::mouseClick(cmdShowConData, Qt::LeftButton);
        if (opens) {
            QVERIFY(desk.boxes.shown.isEmpty());
            QWidget* window = viewer();
            QVERIFY(window);
            QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
            QCOMPARE(window->windowTitle(), QStringLiteral("Verbindungsdaten"));
            // Closing writes the viewer's settings through the program.
            QVERIFY(window->close());
            QVERIFY(!ProgramDesk::stored(QStringLiteral("ConDataPlace")).isEmpty());
        } else {
            QCOMPARE(desk.boxes.shown.size(), attempt + 1);
            const auto& box = desk.boxes.shown.last();
            const QString head = QStringLiteral("Die Verbindungsdaten können nicht angezeigt werden: ");
            QVERIFY2(box.text.startsWith(head) && box.text.contains(reason), qPrintable(box.text));
            QCOMPARE(box.caption, QStringLiteral("Pegelwart"));
            QVERIFY(!viewer());
        }
    }
    // One viewer, built once and kept for the run.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.cbegin(), windows.cend(),
                           [](const QWidget* w) { return w->objectName() == QLatin1String("frmConData"); }),
             opens ? 1 : 0);
}

QTEST_MAIN(TstProgram)
#include "tst_program.moc"
