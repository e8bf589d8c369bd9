// The window wired to the engine: the exit paths, the close box and the
// tooltip's figures, over a real hive and log and a scripted user.

#include "app/appcore.h"
#include "app/mainwindow.h"
#include "faketrayhost.h"
#include "metering/iftablebuilder.h"
#include "settings/memoryoptions.h"
#include "support/fakeclock.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Members are built in declaration order, so options and tray exist before w takes them. core is
// declared last and is therefore destroyed first, before the window and the fakes it refers to.
struct Desk
{
    TestEnv env;
    FakeClock clock;
    ScriptedMessageBoxes boxes;
    ScriptedIfTableSource src;
    FakeTrayHost tray;
    MemoryOptions options;
    MainWindow w{options, tray};
    std::unique_ptr<AppCore> core;

    // Sets up one adapter row (index 2, "eth0") and builds the core on the fakes. During start-up
    // it answers Yes to the log prompt. HideToTray is set only after start-up.
    explicit Desk(bool hideToTray)
    {
        IfRowData eth;
        eth.index = 2;
        eth.description = QStringLiteral("eth0");
        src.rows = {eth};
        core = std::make_unique<AppCore>(AppPaths::fromEnvironment(),
                                         AppCore::Platform{clock, boxes, src, w, options});
        options.attachSettings(core->settings());
        w.attachCore(*core);
        boxes.queueAnswer(MessageBoxes::Answer::Yes); // create the log
        core->startUp(QString());
        options.setChecked(Switch::HideToTray, hideToTray);
        // Drops what start-up recorded, so each test's shown count starts from its own boxes.
        boxes.clear();
        w.show();
    }

    // Looks the button up by object name and yields null if none has that name.
    QPushButton* button(const char* name) const
    {
        return w.findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QAction* mnBarExit() const { return w.findChild<QAction*>(QStringLiteral("mnBarExit")); }
};

} // namespace

class TstMainWindowCore : public QObject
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
};

// Runs the No answer in both hide modes.
void TstMainWindowCore::exitAnsweredNo_data()
{
    QTest::addColumn<bool>("hideToTray");
    QTest::newRow("to the tray") << true;
    QTest::newRow("to the taskbar") << false;
}

void TstMainWindowCore::exitAnsweredNo()
{
    QFETCH(bool, hideToTray);
    Desk d(hideToTray);
    QSignalSpy quit(d.core.get(), &AppCore::quitRequested);
    d.boxes.queueAnswer(MessageBoxes::Answer::No);
    d.button("cmdExit")->click();

    QCOMPARE(d.boxes.shown.size(), 1);
    QCOMPARE(d.boxes.shown[0].text, QStringLiteral("Wollen Sie den Pegelwart wirklich beenden ?\n"
                                                   "Es werden dann keine Verbindungen mehr protokolliert !"));
    QCOMPARE(d.boxes.shown[0].icon, MessageBoxes::Icon::Question);
    QCOMPARE(d.boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
    // After No, the window counts as in the tray either way. With HideToTray the window is hidden
    // and the icon shown; without it, the window stays visible but minimized.
    QVERIFY(d.w.inTray());
    QCOMPARE(d.tray.visible, hideToTray);
    QCOMPARE(d.w.isMinimized(), !hideToTray);
    QCOMPARE(d.w.isVisible(), !hideToTray);
    QCOMPARE(quit.size(), 0);
}

void TstMainWindowCore::exitAnsweredYes()
{
    Desk d(true);
    QSignalSpy quit(d.core.get(), &AppCore::quitRequested);
    d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
    d.button("cmdExit")->click();
    QCOMPARE(quit.size(), 1);
    // Quitting hides the tray icon at least once.
    QVERIFY(d.tray.hideCalls > 0);
}

void TstMainWindowCore::trayMenuExit()
{
    Desk d(true);
    QSignalSpy quit(d.core.get(), &AppCore::quitRequested);
    d.w.goToTray();
    QVERIFY(d.tray.visible);

    // No: nothing changes.
    d.boxes.queueAnswer(MessageBoxes::Answer::No);
    d.mnBarExit()->trigger();
    // The menu action asks the same question; because of the clear in Desk, this is the only box
    // recorded.
    QCOMPARE(d.boxes.shown.size(), 1);
    QVERIFY(d.tray.visible);
    QVERIFY(!d.w.isVisible());
    QVERIFY(d.w.inTray());
    QCOMPARE(quit.size(), 0);

    d.boxes.queueAnswer(MessageBoxes::Answer::Yes);
    d.mnBarExit()->trigger();
    QVERIFY(!d.tray.visible);
    QCOMPARE(quit.size(), 1);
}

void TstMainWindowCore::closeBoxShutsDownWithoutAsking()
{
    Desk d(true);
    QSignalSpy quit(d.core.get(), &AppCore::quitRequested);
    // Baseline taken here because start-up or show may already have hidden the icon.
    const int hidden = d.tray.hideCalls;
    // The close box quits at once without asking.
    QVERIFY(d.w.close());
    QVERIFY(d.boxes.shown.isEmpty());
    QCOMPARE(quit.size(), 1);
    QVERIFY(d.tray.hideCalls > hidden); // the shut-down removes the icon
}

void TstMainWindowCore::testButton()
{
    Desk d(true);
    d.w.setTestButtonVisible(true);
    QVERIFY(!d.core->meter().testMode);
    // Each click on cmdTest toggles the meter's testMode.
    d.button("cmdTest")->click();
    QVERIFY(d.core->meter().testMode);
    d.button("cmdTest")->click();
    QVERIFY(!d.core->meter().testMode);
}

void TstMainWindowCore::toolTipFromTheEngine()
{
    Desk d(true);
    d.w.goToTray();
    // With no traffic yet, the tooltip is only the program title.
    QCOMPARE(d.tray.toolTip, QStringLiteral("Pegelwart"));

    // 3 MB running, 2 MB of it beyond the free volume at 0,015 per MB.
    d.core->settings().PreisMB = QStringLiteral("0,0150");
    d.core->meter().conVol = 3 * 1048576;
    d.core->meter().conMBCharged = 2.0;
    d.core->meter().conCosts = 0.03;
    // A tray event of kind Other is enough to rebuild the tooltip from the meter.
    d.tray.userEvent(TrayHost::Event::Other);
    // 3 * 1048576 bytes shows as "3,00 MB" and conCosts 0.03 as "0,03 €", with a comma decimal and
    // two places; the "Heute" part repeats the same figures.
    QCOMPARE(d.tray.toolTip, QStringLiteral("Aktuell: 3,00 MB / 0,03 € - Heute : 3,00 MB / 0,03 € "));
}

QTEST_MAIN(TstMainWindowCore)
#include "tst_mainwindow_core.moc"
