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
    : m_own(std::move(own)), m_boxes(platform.boxes), m_clock(platform.clock), m_ifSource(platform.ifSource),
      m_frmMain(platform.tray),
      m_core(platform.paths, {platform.clock, platform.boxes, platform.ifSource, m_frmMain,
                              m_own ? &m_own->clockSetter : nullptr, m_own ? &m_own->syncTimers : nullptr}),
      m_windows(createWindowSystem()), m_titlebar(*m_windows)
{
    m_frmMain.showSettings(m_core.settings());
    connect(&m_core, &AppCore::figuresChanged, this, &Program::showFigures);
    // Unticked, the last decorated window gets its own title back at once.
    connect(&m_core, &AppCore::optionSwitched, this, [this](Switch which, bool checked) {
        if (which == Switch::Titlebar && !checked)
            m_titlebar.ShowCostsInTitle(QString());
    });
    connect(&m_core, &AppCore::adapterMoved, this, [this](const QStringList& adapters, int index) {
        if (m_frmOptions)
            m_frmOptions->showAdapters(adapters, index);
    });
    connect(&m_core, &AppCore::settingsSaving, this, [this] {
        if (m_frmOptions)
            m_frmOptions->settleFields();
    });
    connect(&m_core, &AppCore::quitRequested, this, [this] { m_titlebar.RestoreTitle(); });
    connect(&m_core, &AppCore::showRequested, &m_frmMain, &MainWindow::bringToFront);
    connect(&m_frmMain, &MainWindow::cmdShowConDataClicked, this, [this] { conDataWindow().showViewer(); });
    // Not modal: the main window stays usable while they are open.
    connect(&m_frmMain, &MainWindow::cmdOptionsClicked, this, [this] { bringUp(optionsWindow()); });
    connect(&m_frmMain, &MainWindow::cmdAboutClicked, this, [this] { aboutWindow().showAbout(); });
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

void Program::showFigures(const TickFigures& figures)
{
    m_figures = figures;
    m_frmMain.showFigures(figures);
    if (m_frmShowIf)
        m_frmShowIf->showFigures(figures);
    m_titlebar.showFigures(figures);
    if (m_frmConData)
        m_frmConData->showFigures(figures);
}

OptionsWindow& Program::optionsWindow()
{
    if (!m_frmOptions) {
        m_frmOptions = std::make_unique<OptionsWindow>(m_core.settings(), m_core.optionsReactions(), m_boxes,
                                                       m_ifSource);
        connect(m_frmOptions.get(), &OptionsWindow::cmdShowIfClicked, this, [this] { bringUp(ifInfoWindow()); });
        connect(m_frmOptions.get(), &OptionsWindow::cmdOKClicked, &m_frmMain, &MainWindow::focusTrayButton);
    }
    return *m_frmOptions;
}

IfInfoWindow& Program::ifInfoWindow()
{
    if (!m_frmShowIf) {
        m_frmShowIf = std::make_unique<IfInfoWindow>();
        if (m_figures)
            m_frmShowIf->showFigures(*m_figures);
    }
    return *m_frmShowIf;
}

AboutWindow& Program::aboutWindow()
{
    if (!m_frmAbout)
        m_frmAbout = std::make_unique<AboutWindow>();
    return *m_frmAbout;
}

ConDataWindow& Program::conDataWindow()
{
    if (!m_frmConData) {
        m_frmConData = std::make_unique<ConDataWindow>(m_core.log(), m_boxes, m_clock, m_core.settings());
        m_frmConData->setHome(&m_frmMain);
        if (m_figures)
            m_frmConData->showFigures(*m_figures);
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
