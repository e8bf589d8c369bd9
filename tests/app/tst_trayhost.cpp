// The real program beside a real notification area (trayer) on its own X
// server with a window manager (openbox). The stages run in order on one run
// of the program:
//   1. "OK" sends the window to the tray, its icon docks, a click brings it back;
//   2. without a tray host "OK" minimises to the taskbar; after a restore from
//      the taskbar a host appears, "OK" docks the icon, and one click on it
//      brings the window back for good;
//   3. a tray host that goes away and comes back gets the icon again.
// Needs Xvfb, openbox, trayer and xdotool; skips without them.

#include "common/messageboxes.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/programprocess.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/trayer.h"
#include "support/xdotool.h"
#include "support/xserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

private:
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
    m_program = std::make_unique<ProgramProcess>(*m_x, QStringLiteral(PEGELWART_EXE),
                                                 m_env->root() + QStringLiteral("/pegelwart.out"));
    // No session bus: the icon goes the XEmbed way, to the tray host on this display.
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    QVERIFY(m_program->start(env));
    QVERIFY2(QTest::qWaitFor([this] {
                 // No icon yet: the one window of that name is frmMain.
                 const QByteArray out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("^Pegelwart$")});
                 m_window = out.split('\n').first().trimmed().toULongLong();
                 return m_window != 0;
             }, kDeadlineMs),
             qPrintable(programOutput()));
}

void TstTrayHost::cleanupTestCase()
{
    m_program.reset();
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

    m_program->process().terminate();
    QVERIFY(m_program->process().waitForFinished(15000));
    QCOMPARE(m_program->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->process().exitCode(), 0);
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
