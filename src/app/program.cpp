#include "app/program.h"

#include "app/qtmessageboxes.h"
#include "app/trayicon.h"
#include "common/clock.h"
#include "metering/netlinkiftablesource.h"
#include "timesync/clocksetter.h"
#include "timesync/synctimer.h"
#include "titlebar/desktop/windowsystemfactory.h"

#include <QDBusConnection>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>

namespace {

void bringUp(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

struct Program::OwnPlatform
{
    SystemClock clock;
    QtMessageBoxes boxes;
    NetlinkIfTableSource ifSource;
    QtTrayHost tray;
    TimedatedClockSetter clockSetter{QDBusConnection::systemBus()};
    QtSyncTimerFactory syncTimers;
};

Program::Program() : Program(new OwnPlatform) {}

// A raw pointer, so the platform's pieces are named before the owner takes them.
Program::Program(OwnPlatform* own)
    : Program(std::unique_ptr<OwnPlatform>(own),
              Platform{own->clock, own->boxes, own->ifSource, own->tray, AppPaths::fromEnvironment()})
{
}

Program::Program(Platform platform) : Program(nullptr, platform) {}

Program::Program(std::unique_ptr<OwnPlatform> own, Platform platform)
    : m_own(std::move(own)), m_boxes(platform.boxes), m_clock(platform.clock), m_frmOptions(platform.boxes, platform.ifSource),
      m_frmMain(m_frmOptions, platform.tray),
      m_core(platform.paths, {platform.clock, platform.boxes, platform.ifSource, m_frmMain, m_frmOptions,
                              m_own ? &m_own->clockSetter : nullptr, m_own ? &m_own->syncTimers : nullptr}),
      m_windows(createWindowSystem()), m_titlebar(*m_windows)
{
    connect(&m_core, &AppCore::figuresChanged, this, [this](const TickFigures& f) {
        const bool periodMoved = m_period.periodStart != f.periodStart || m_period.periodEnd != f.periodEnd;
        m_period = {f.periodStart, f.periodEnd};
        if (periodMoved && m_frmConData)
            m_frmConData->billingPeriodChanged();
        m_conVolRX = f.conVolRX;
        m_conVolTX = f.conVolTX;
        if (m_frmConData)
            m_frmConData->setRunningConnection(f.conVolRX, f.conVolTX);
        if (!f.titleText.isEmpty())
            m_titlebar.ShowCostsInTitle(f.titleText);
    });
    // Unticked, the last decorated window gets its own title back at once.
    connect(&m_core, &AppCore::optionSwitched, this, [this](Switch which, bool checked) {
        if (which == Switch::Titlebar && !checked)
            m_titlebar.ShowCostsInTitle(QString());
    });
    connect(&m_core, &AppCore::quitRequested, this, [this] { m_titlebar.RestoreTitle(); });
    connect(&m_frmMain, &MainWindow::cmdShowConDataClicked, this, [this] { conDataWindow().showViewer(); });
    connect(&m_core, &AppCore::figuresChanged, &m_frmMain, &MainWindow::showFigures);
    connect(&m_core, &AppCore::figuresChanged, &m_frmShowIf, &IfInfoWindow::showFigures);
    // Not modal: the main window stays usable while they are open.
    connect(&m_frmMain, &MainWindow::cmdOptionsClicked, &m_frmOptions, [this] { bringUp(m_frmOptions); });
    connect(&m_frmMain, &MainWindow::cmdAboutClicked, &m_frmAbout, &AboutWindow::showAbout);
    connect(&m_frmOptions, &OptionsWindow::cmdShowIfClicked, &m_frmShowIf, [this] { bringUp(m_frmShowIf); });
    connect(&m_frmOptions, &OptionsWindow::cmdOKClicked, &m_frmMain, &MainWindow::focusTrayButton);
    connect(&m_frmMain, &MainWindow::cmdExitClicked, &m_core, &AppCore::cmdExitClicked);
    connect(&m_frmMain, &MainWindow::cmdTestClicked, &m_core, &AppCore::cmdTestClicked);
    connect(&m_frmMain, &MainWindow::mnBarExitClicked, &m_core, &AppCore::mnBarExitClicked);
    connect(&m_frmMain, &MainWindow::closeBoxClicked, &m_core, [this] {
        m_core.shutDown();
        // Queued: quitting closes the windows, and this runs inside a close.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });

    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Queued: a shut-down asked for before the event loop runs still ends the process.
        connect(&m_core, &AppCore::quitRequested, app, &QCoreApplication::quit, Qt::QueuedConnection);
        connect(app, &QCoreApplication::aboutToQuit, &m_core, &AppCore::shutDown);
        // The session manager asks this for a session save and for a logout
        // the user may still cancel: a fresh backup, and the tool goes on. A
        // logout that proceeds ends the application, which runs the shut-down.
        if (auto* gui = qobject_cast<QGuiApplication*>(app))
            connect(gui, &QGuiApplication::commitDataRequest, &m_core,
                    [this](QSessionManager&) { m_core.BackupConnection(); });
    }
}

Program::~Program() = default;

ConDataWindow& Program::conDataWindow()
{
    if (!m_frmConData) {
        m_frmConData = std::make_unique<ConDataWindow>(m_core.log(), m_boxes, m_clock, m_core.settings(),
                                                       [this] { return m_period; });
        m_frmConData->setRunningConnection(m_conVolRX, m_conVolTX);
        connect(m_frmConData.get(), &ConDataWindow::closed, &m_frmMain, [this] {
            m_core.SaveViewerSettings();
            if (!m_frmMain.inTray())
                m_frmMain.focusTrayButton();
        });
    }
    return *m_frmConData;
}

bool Program::startUp(const QString& cmdLine)
{
    if (!m_core.startUp(cmdLine))
        return false;
    if (!m_frmMain.inTray())
        m_frmMain.show();
    return true;
}
