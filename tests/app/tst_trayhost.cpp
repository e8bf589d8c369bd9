// The real program beside a real notification area (trayer) on its own X
// server with a window manager (openbox). The stages run in order on one run
// of the program:
//   1. "OK" sends the window to the tray, its icon docks, a click brings it back;
//   2. without a tray host "OK" minimises to the taskbar; after a restore from
//      the taskbar a host appears, "OK" docks the icon, and one click on it
//      brings the window back for good;
//   3. a tray host that goes away and comes back gets the icon again;
//   4. a second start brings the window out of the tray and ends quietly.
// Then a new run beside a tray host of today's kind, a StatusNotifierWatcher
// on a private session bus (no trayer):
//   5. "OK" registers the item with its title, icon, tooltip and menu;
//   6. the menu's "Pegelwart anzeigen" brings the window back, the item goes;
//   7. a left click does the same.
// Needs Xvfb, openbox, trayer, xdotool and dbus-daemon; skips without them.

#include "common/messageboxes.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/faketimedate1.h"
#include "support/programprocess.h"
#include "support/scriptedmessageboxes.h"
#include "support/sniwatcher.h"
#include "support/testenv.h"
#include "support/trayer.h"
#include "support/xdotool.h"
#include "support/xserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int kDeadlineMs = 20000;
const QByteArray kInstance = "pegelwart"; // WM_CLASS of the program's windows

} // namespace

class TstTrayHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickOnTheIconRestores();
    void oneClickAfterATaskbarRound();
    void iconComesBackWithTheHost();
    void secondStartBringsItBack();
    void statusNotifierItemRegisters();
    void statusNotifierMenuRestores();
    void statusNotifierLeftClickRestores();

private:
    // Starts the program on the display; `bus`: its session bus, none when empty.
    bool startProgram(const QString& bus);
    bool endProgram();
    QByteArray xdotool(const QStringList& args, bool* ok = nullptr) const;
    bool windowShown() const;
    bool pressOk();
    bool clickIcon(std::uint32_t icon);
    // The window is shown, and stays so while anything queued could still send it away.
    bool staysShown();
    QString programOutput() const { return m_program->output(); }

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<Trayer> m_tray;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<SniWatcher> m_watcher;
    std::unique_ptr<ProgramProcess> m_program;
    qulonglong m_window = 0; // frmMain
    int m_stagesDone = 0;
};

void TstTrayHost::initTestCase()
{
    XServer::Options options;
    options.windowManager = QStringLiteral("openbox");
    for (const QString& why : {XServer::unavailableReason(options), Trayer::unavailableReason(),
                               QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
                                   ? QStringLiteral("needs xdotool")
                                   : QString(),
                               QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
                                   ? QStringLiteral("needs dbus-daemon")
                                   : QString()}) {
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    m_x = std::make_unique<XServer>();
    QString error;
    QVERIFY2(m_x->start(options, &error), qPrintable(error));
    m_tray = std::make_unique<Trayer>(*m_x);

    m_env = std::make_unique<TestEnv>();
    QFile::setPermissions(m_env->runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const AppPaths paths = AppPaths::fromEnvironment();
    // The key store: no titles of other windows touched; the tray is the default.
    Registry reg(paths.registryFolder());
    QVERIFY(reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
    QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("Titlebar"),
                              RegValue::fromText(QStringLiteral("0"))));
    {
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
        QVERIFY(!log.dbMissing());
        log.CloseLogDatabase();
    }

    QVERIFY2(m_tray->start(&error), qPrintable(error));
    // No session bus: the icon goes the XEmbed way, to the tray host on this display.
    QVERIFY(startProgram(QStringLiteral("unix:path=/nonexistent")));
}

bool TstTrayHost::startProgram(const QString& bus)
{
    m_window = 0;
    if (!m_program)
        m_program = std::make_unique<ProgramProcess>(*m_x, QStringLiteral(PEGELWART_EXE),
                                                     m_env->root() + QStringLiteral("/pegelwart.out"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    if (!m_program->start(env))
        return false;
    const bool up = QTest::qWaitFor([this] {
        // No icon yet: the one window of that name is frmMain.
        const QByteArray out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Pegelwart$")});
        m_window = out.split('\n').first().trimmed().toULongLong();
        return m_window != 0;
    }, kDeadlineMs);
    if (!up)
        qWarning("%s", qPrintable(programOutput()));
    return up;
}

bool TstTrayHost::endProgram()
{
    QProcess& p = m_program->process();
    p.terminate();
    return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TstTrayHost::cleanupTestCase()
{
    m_program.reset();
    m_watcher.reset();
    m_bus.reset();
    m_tray.reset();
    m_x.reset();
}

void TstTrayHost::clickOnTheIconRestores()
{
    QVERIFY(pressOk());
    const std::uint32_t icon = m_tray->waitForIcon(kInstance);
    QVERIFY2(icon != 0, "no icon in the tray");
    QVERIFY(QTest::qWaitFor([this] { return !windowShown(); }, kDeadlineMs));
    QCOMPARE(m_tray->wmState(std::uint32_t(m_window)), 0); // hidden, not in the taskbar

    QVERIFY(clickIcon(icon));
    QVERIFY2(staysShown(), qPrintable(programOutput()));
    QVERIFY(QTest::qWaitFor([this] { return m_tray->dockedIcon(kInstance) == 0; }, kDeadlineMs));
    m_stagesDone = 1;
}

void TstTrayHost::oneClickAfterATaskbarRound()
{
    QVERIFY2(m_stagesDone == 1, "needs the previous stage");
    m_tray->stop();
    // Without a notification area "OK" minimises to the taskbar.
    QVERIFY(pressOk());
    QVERIFY(QTest::qWaitFor([this] { return m_tray->wmState(std::uint32_t(m_window)) == 3; }, kDeadlineMs));
    QCOMPARE(m_tray->dockedIcon(kInstance), 0u);

    // The taskbar brings it back the way a pager does.
    XTestClient taskbar(m_x->display());
    QVERIFY(taskbar.isConnected());
    QVERIFY(taskbar.activate(std::uint32_t(m_window)));
    QVERIFY(staysShown());

    QString error;
    QVERIFY2(m_tray->start(&error), qPrintable(error));
    QVERIFY(pressOk());
    const std::uint32_t icon = m_tray->waitForIcon(kInstance);
    QVERIFY2(icon != 0, "no icon once the tray host appeared");
    QVERIFY(QTest::qWaitFor([this] { return !windowShown(); }, kDeadlineMs));

    // One click, and the window stays.
    QVERIFY(clickIcon(icon));
    QVERIFY2(staysShown(), "the window went back after one click on the icon");
    m_stagesDone = 2;
}

void TstTrayHost::iconComesBackWithTheHost()
{
    QVERIFY2(m_stagesDone == 2, "needs the previous stage");
    QVERIFY(pressOk());
    QVERIFY(m_tray->waitForIcon(kInstance) != 0);
    QVERIFY(QTest::qWaitFor([this] { return !windowShown(); }, kDeadlineMs));

    // The panel restarts.
    m_tray->stop();
    QString error;
    QVERIFY2(m_tray->start(&error), qPrintable(error));
    const std::uint32_t icon = m_tray->waitForIcon(kInstance);
    QVERIFY2(icon != 0, "the icon did not come back with the tray host");
    QVERIFY(clickIcon(icon));
    QVERIFY(staysShown());
    m_stagesDone = 3;
}

void TstTrayHost::secondStartBringsItBack()
{
    QVERIFY2(m_stagesDone == 3, "needs the previous stage");
    QVERIFY(pressOk());
    QVERIFY(m_tray->waitForIcon(kInstance) != 0);
    QVERIFY(QTest::qWaitFor([this] { return !windowShown(); }, kDeadlineMs));

    QProcess second;
    m_x->prepareChild(second);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(PEGELWART_EXE), {});
    // Ends at once and without a box: no window of its own ever shows.
    QVERIFY2(second.waitForFinished(15000), "the second start is still running");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(staysShown(), qPrintable(programOutput()));
    QVERIFY(QTest::qWaitFor([this] { return m_tray->dockedIcon(kInstance) == 0; }, kDeadlineMs));
    QVERIFY(m_program->process().state() == QProcess::Running);

    QVERIFY(endProgram());
    m_tray->stop();
    m_stagesDone = 4;
}

void TstTrayHost::statusNotifierItemRegisters()
{
    QVERIFY2(m_stagesDone == 4, "needs the previous stage");
    m_bus = std::make_unique<PrivateBus>();
    QString error;
    QVERIFY2(m_bus->start(&error), qPrintable(error));
    m_watcher = std::make_unique<SniWatcher>(*m_bus);
    QVERIFY2(m_watcher->start(&error), qPrintable(error));
    QVERIFY(startProgram(m_bus->address()));
    QCOMPARE(m_watcher->registrations(), 0); // shown: no icon

    QVERIFY(pressOk());
    QVERIFY2(m_watcher->waitForItem(), qPrintable(programOutput()));
    QVERIFY(QTest::qWaitFor([this] { return !windowShown(); }, kDeadlineMs));
    QCOMPARE(m_tray->wmState(std::uint32_t(m_window)), 0); // hidden, not in the taskbar
    const SniWatcher::Item item = m_watcher->item();
    const QRegularExpression design(QStringLiteral(
        "^Aktuell: \\d+,\\d\\d MB / \\d+,\\d\\d € - Heute : \\d+,\\d\\d MB / \\d+,\\d\\d € $"));
    // The figures from the moment the icon appears.
    QVERIFY2(design.match(item.toolTipTitle).hasMatch(), qPrintable(item.toolTipTitle));
    QCOMPARE(item.title, QStringLiteral("Pegelwart")); // as every window is titled
    QCOMPARE(item.status, QStringLiteral("Active"));
    QVERIFY2(item.iconPixmaps > 0 || !item.iconName.isEmpty(), "the item shows no icon");
    QVERIFY(!item.menuPath.isEmpty());

    // The right click opens the menu; every event on the icon refreshes the tooltip.
    const QList<SniWatcher::MenuEntry> menu = m_watcher->rightClick();
    QStringList labels;
    for (const SniWatcher::MenuEntry& e : menu)
        labels << e.label;
    QCOMPARE(labels, (QStringList{QStringLiteral("Pegelwart _anzeigen"), QStringLiteral("_Prognose und Warnungen…"),
                                  QStringLiteral("-"), QStringLiteral("Beenden")}));
    QVERIFY2(design.match(m_watcher->item().toolTipTitle).hasMatch(), qPrintable(m_watcher->item().toolTipTitle));
    // Whatever the item announced to the host since it appeared was the design's text too.
    QTest::qWait(200);
    for (const QString& announced : m_watcher->toolTips())
        QVERIFY2(design.match(announced).hasMatch(), qPrintable(announced));
    m_stagesDone = 5;
}

void TstTrayHost::statusNotifierMenuRestores()
{
    QVERIFY2(m_stagesDone == 5, "needs the previous stage");
    QVERIFY(m_watcher->clickMenuEntry(QStringLiteral("Pegelwart _anzeigen")));
    QVERIFY2(staysShown(), qPrintable(programOutput()));
    QVERIFY(m_watcher->waitForItem(false));
    m_stagesDone = 6;
}

void TstTrayHost::statusNotifierLeftClickRestores()
{
    QVERIFY2(m_stagesDone == 6, "needs the previous stage");
    QVERIFY(pressOk());
    QVERIFY(m_watcher->waitForItem());
    QVERIFY(QTest::qWaitFor([this] { return !windowShown(); }, kDeadlineMs));
    QVERIFY(m_watcher->leftClick());
    QVERIFY2(staysShown(), qPrintable(programOutput()));
    QVERIFY(m_watcher->waitForItem(false));
    QCOMPARE(m_watcher->registrations(), 2);
    QVERIFY(endProgram());
}

QByteArray TstTrayHost::xdotool(const QStringList& args, bool* ok) const
{
    return XDoTool(m_x->environment()).run(args, ok);
}

bool TstTrayHost::windowShown() const
{
    const QByteArray out = xdotool(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Pegelwart$")});
    return out.split('\n').contains(QByteArray::number(m_window));
}

bool TstTrayHost::pressOk()
{
    // Activating the window gives "OK" the focus; Enter presses it.
    bool ok = false;
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(m_window)}, &ok);
    if (!ok)
        return false;
    xdotool({QStringLiteral("key"), QStringLiteral("Return")}, &ok);
    return ok;
}

bool TstTrayHost::clickIcon(std::uint32_t icon)
{
    bool ok = false;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(icon), QStringLiteral("4"),
             QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("1")},
            &ok);
    return ok;
}

bool TstTrayHost::staysShown()
{
    if (!QTest::qWaitFor([this] { return windowShown() && m_tray->wmState(std::uint32_t(m_window)) == 1; }, kDeadlineMs)) {
        qWarning("never shown: visible %d, WM_STATE %d", windowShown(), m_tray->wmState(std::uint32_t(m_window)));
        return false;
    }
    // What the restore left queued in the program, and the window manager's
    // answer to the state change, would send it away within this span.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500) {
        if (!windowShown()) {
            qWarning("sent away after %lld ms: WM_STATE %d, icon %u", t.elapsed(),
                     m_tray->wmState(std::uint32_t(m_window)), m_tray->dockedIcon(kInstance));
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

QTEST_GUILESS_MAIN(TstTrayHost)
#include "tst_trayhost.moc"
