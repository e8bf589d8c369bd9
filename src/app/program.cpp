/*
 * Builds the running program and wires it together. A chain of delegating constructors either
 * creates the desktop's own platform pieces or takes supplied ones, then builds the main window,
 * the engine, the window system and the title bar in declaration order. The other windows are
 * built by their accessors at first use, take over the current state (last figures, adapter note,
 * household status) then, and later get updates through connections made in the constructor, which
 * check each window for null. showFigures hands each tick to every window that exists and keeps a
 * copy. Alerts go to a D-Bus notification server and fall back to the tray's balloon.
 */
#include "app/program.h"

#include "app/qtmessageboxes.h"
#include "app/trayicon.h"
#include "app/viewermodule.h"
#include "common/clock.h"
#include "common/textforms.h"
#include "forecast/desktop/desktopnotifier.h"
#include "forecast/desktop/forecastwindow.h"
#include "forecast/notifier.h"
#include "household/desktop/householdwindow.h"
#include "household/householdlink.h"
#include "household/householdrowsquery.h"
#include "household/householdsettings.h"
#include "metering/adapterchoice.h"
#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"
#include "router/routerclient.h"
#include "report/desktop/exportdialog.h"
#include "timesync/clocksetter.h"
#include "timesync/synctimer.h"
#include "titlebar/desktop/windowsystemfactory.h"
#include "viewer/householdrows.h"
#include "viewer/viewperiod.h"

#include <QDBusConnection>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>

namespace {

// show alone can leave a window behind others; raise and activateWindow bring it to the front with
// the focus.
void bringUp(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

// The viewer's reader of every PC's rows, over the shared log's server.
class Program::ServerRowsReader final : public HouseholdRowsReader
{
public:
    // Keeps a reference to the core's settings; m_serverRows is declared after m_core, so it is
    // destroyed first.
    explicit ServerRowsReader(const Settings& settings) : m_settings(settings) {}

    // Reads the server's rows and turns each string row into a row of variants; HaushaltDB is read
    // at every call, so a changed setting counts from the next read.
    void read(const QDate& from, const QDate& to, int limit, std::function<void(const HouseholdRows&)> done) override
    {
        // done is moved into the callback, which may run after read has returned.
        m_query.read(m_settings[Key::HaushaltDB], from, to, limit, [done = std::move(done)](const ServerRows& in) {
            HouseholdRows out;
            out.ok = in.ok;
            out.error = in.error;
            out.cut = in.cut;
            out.rows.reserve(size_t(in.rows.size()));
            for (const QStringList& row : in.rows) {
                QVariantList values;
                for (const QString& v : row)
                    values << (v.isNull() ? QVariant() : QVariant(v));
                out.rows.push_back(std::move(values));
            }
            done(out);
        });
    }

private:
    const Settings& m_settings;
    HouseholdRowsQuery m_query;
};

// The desktop's own pieces, owned by Program through m_own; clock is declared before router, so it
// exists when router is built with it.
struct Program::OwnPlatform
{
    SystemClock clock;
    QtMessageBoxes boxes;
    NetlinkIfTableSource ifSource;
    RouterClient router{clock};
    QtTrayHost tray;
    SystemBusClockSetter clockSetter;
    QtSyncTimerFactory syncTimers;
};

// The new OwnPlatform goes first to the raw-pointer constructor, which names its pieces in the
// Platform.
Program::Program() : Program(new OwnPlatform) {}

// A raw pointer, so the platform's pieces are named before the owner takes them.
Program::Program(OwnPlatform* own)
    : Program(std::unique_ptr<OwnPlatform>(own),
              Platform{own->clock, own->boxes, own->ifSource, own->tray, AppPaths::fromEnvironment(),
                       QDBusConnection::sessionBus(), &own->router})
{
}

// No own pieces here: m_own stays null, so the core gets no clock setter and no sync timers.
Program::Program(Platform platform) : Program(nullptr, platform) {}

// Members are built in their declaration order: m_own first so its pieces exist; m_frmMain before
// m_core, which gets it as its display; m_windows before m_titlebar, which takes *m_windows.
Program::Program(std::unique_ptr<OwnPlatform> own, Platform platform)
    : m_own(std::move(own)), m_boxes(platform.boxes), m_clock(platform.clock), m_tray(platform.tray),
      m_frmMain(platform.tray),
      m_core(platform.paths, {platform.clock, platform.boxes, platform.ifSource, m_frmMain,
                              m_own ? &m_own->clockSetter : nullptr, m_own ? &m_own->syncTimers : nullptr,
                              platform.router}),
      m_windows(createWindowSystem()), m_titlebar(*m_windows)
{
    // Built after m_core, whose settings it refers to.
    m_serverRows = std::make_unique<ServerRowsReader>(m_core.settings());
    m_viewerFolders = platform.viewerFolders ? *platform.viewerFolders : ViewerModule::defaultFolders();
    // Until this call the main window follows the default settings.
    m_frmMain.showSettings(m_core.settings());
    connect(&m_core, &AppCore::figuresChanged, this, &Program::showFigures);
    // Unticked, the last decorated window gets its own title back at once.
    connect(&m_core, &AppCore::optionSwitched, this, [this](Switch which, bool checked) {
        // Only unticking the title-bar option acts: an empty text makes the title bar give the
        // decorated window its own title back.
        if (which == Switch::Titlebar && !checked)
            m_titlebar.ShowCostsInTitle(QString());
    });
    connect(&m_core, &AppCore::adapterMoved, this, [this](const QStringList& adapters, int index) {
        if (m_frmOptions)
            m_frmOptions->showAdapters(adapters, index);
    });
    connect(&m_core, &AppCore::adapterMissingChanged, this, [this](const QString& note) {
        // Kept for an information window built later; ifInfoWindow hands it over at creation.
        m_adapterNote = note;
        if (m_frmShowIf)
            m_frmShowIf->showMissing(note);
    });
    connect(&m_core, &AppCore::settingsSaving, this, [this] {
        if (m_frmOptions)
            m_frmOptions->settleFields();
    });
    connect(&m_core, &AppCore::quitRequested, this, [this] { m_titlebar.RestoreTitle(); });
    connect(&m_core, &AppCore::showRequested, &m_frmMain, &MainWindow::bringToFront);
    // conDataWindow returns null, after a message, when the viewer's module cannot be loaded;
    // nothing is shown then.
    connect(&m_frmMain, &MainWindow::cmdShowConDataClicked, this, [this] {
        if (ViewerWindow* viewer = conDataWindow())
            viewer->showViewer();
    });

    // Alerts: the notification server, else the tray's balloon, else one window.
    m_notificationServer = std::make_unique<DBusNotifier>(
        platform.notificationBus.value_or(QDBusConnection(QStringLiteral("pw-no-notification-bus"))),
        QStringLiteral("pegelwart"), QStringLiteral("pegelwart"));
    // The fallback shows the notice as the tray's balloon and returns what showMessage returns to
    // the notifier. Without a given bus, the connection is one by a name nothing has opened, so it
    // stays unconnected and alerts take the fallback.
    m_notifier = std::make_unique<DesktopNotifier>(*m_notificationServer, [this](const Notice& n) {
        return m_tray.showMessage(QStringLiteral("Pegelwart: ") + n.summary, n.body, n.critical);
    });
    // The core holds a raw pointer; the destructor clears it before the members go.
    m_core.forecast().setNotifier(m_notifier.get());
    connect(m_notifier.get(), &Notifier::openViewerRequested, this,
            [this] {
                if (ViewerWindow* viewer = conDataWindow())
                    viewer->showViewerOn(AktuellerAbrechnungszeitraum);
            });
    connect(&m_frmMain, &MainWindow::mnPrognoseClicked, this, [this] { forecastWindow().showWindow(); });
    connect(&m_core.household(), &HouseholdLink::statusChanged, this, [this](const HouseholdStatus& status) {
        const QString text = householdStatusText(status);
        // The viewer gets the server's rows only while the shared log is not Off; otherwise its
        // reader is taken away.
        if (m_frmConData)
            m_frmConData->setHouseholdReader(status.state == HouseholdState::Off ? nullptr : m_serverRows.get());
        if (m_frmPrognose)
            m_frmPrognose->setSharedLogStatus(text);
        if (m_frmHaushalt)
            m_frmHaushalt->setStatus(text);
    });
    // Not modal: the main window stays usable while they are open.
    connect(&m_frmMain, &MainWindow::cmdOptionsClicked, this, [this] { bringUp(optionsWindow()); });
    connect(&m_frmMain, &MainWindow::cmdAboutClicked, this, [this] { aboutWindow().showAbout(); });
    connect(&m_frmMain, &MainWindow::cmdExitClicked, &m_core, &AppCore::cmdExitClicked);
    connect(&m_frmMain, &MainWindow::cmdTestClicked, &m_core, &AppCore::cmdTestClicked);
    connect(&m_frmMain, &MainWindow::mnBarExitClicked, &m_core, &AppCore::mnBarExitClicked);
    // m_core is the connection's context, so the connection goes when the core does.
    connect(&m_frmMain, &MainWindow::closeBoxClicked, &m_core, [this] {
        m_core.shutDown();
        // Queued: quitting closes the windows, and this runs inside a close.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });

    // Without an application instance, as in some tests, none of these connections is made.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Queued: a shut-down asked for before the event loop runs still ends the process.
        connect(&m_core, &AppCore::quitRequested, app, &QCoreApplication::quit, Qt::QueuedConnection);
        // Runs the engine's shut-down when the event loop ends, however the quit came about.
        connect(app, &QCoreApplication::aboutToQuit, &m_core, &AppCore::shutDown);
        // The session manager asks this for a session save and for a logout
        // the user may still cancel: a fresh backup, and the tool goes on. A
        // logout that proceeds ends the application, which runs the shut-down;
        // but the desktop may go first, so the window in front gets its own
        // title back now (the next display step decorates it again if the
        // session goes on).
        if (auto* gui = qobject_cast<QGuiApplication*>(app))
            connect(gui, &QGuiApplication::commitDataRequest, &m_core, [this](QSessionManager&) {
                m_titlebar.RestoreTitle();
                m_core.BackupConnection();
            });
    }
}

Program::~Program()
{
    // Runs before any member is destroyed, so the forecast never holds a pointer to the destroyed
    // notifier.
    m_core.forecast().setNotifier(nullptr);
}

void Program::showFigures(const TickFigures& figures)
{
    // Stored first, so a window built later, also from inside a call below, gets these figures.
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
        // The adapter callback reads the kernel's table afresh at each call and gives no list when
        // that read fails.
        m_frmOptions = std::make_unique<OptionsWindow>(
            m_core.settings(), m_core.optionsReactions(), m_boxes, [this]() -> std::optional<AdapterList> {
                IfTable table;
                if (!ReadIfTable(m_core.adapterList(), table))
                    return std::nullopt;
                return AdapterList{FillAdapterList(table), FindAdapter(table, m_core.settings()[Key::AdapName])};
            });
        connect(m_frmOptions.get(), &OptionsWindow::cmdShowIfClicked, this, [this] { bringUp(ifInfoWindow()); });
        // After the Options window's OK the focus goes back to the main window's O&K button.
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
        if (!m_adapterNote.isEmpty())
            m_frmShowIf->showMissing(m_adapterNote);
    }
    return *m_frmShowIf;
}

AboutWindow& Program::aboutWindow()
{
    if (!m_frmAbout)
        m_frmAbout = std::make_unique<AboutWindow>();
    return *m_frmAbout;
}

ViewerWindow* Program::conDataWindow()
{
    if (!m_frmConData) {
        auto viewer = ViewerModule::createViewer(m_viewerFolders, {m_core.log(), m_boxes, m_clock, m_core.settings()});
        // m_frmConData stays empty on failure, so the next call tries the module again and shows
        // the message again.
        if (!viewer) {
            m_boxes.inform(QStringLiteral("Die Verbindungsdaten können nicht angezeigt werden: ") + viewer.reason(),
                           programTitle(), MessageBoxes::Icon::Critical);
            return nullptr;
        }
        m_frmConData = std::move(*viewer);
        m_frmConData->setHome(&m_frmMain);
        if (m_core.household().status().state != HouseholdState::Off)
            m_frmConData->setHouseholdReader(m_serverRows.get());
        if (m_figures)
            m_frmConData->showFigures(*m_figures);
        // The log's own figures, as everywhere in the viewer: no provider's correction.
        m_frmConData->setPanel8([this](const QDate& from, const QDate& to) {
            const QDate today = m_clock.today();
            if (!m_core.forecast().hasFigures() || today < from || today > to)
                return QString();
            // The figures of the rows shown: this PC's, or with "alle PCs" the line's.
            const ForecastCore& f = m_core.forecast();
            // With "alle PCs" the forecast of the whole log, else that of this PC.
            const double costs = m_frmConData->showsAllPCs() ? f.forecastOfLog().costsAtEnd : f.forecastOfThisPc().costsAtEnd;
            return QStringLiteral("Prognose: ") + TextForms::formatNumber(costs, 2) + QStringLiteral(" € ");
        });
        connect(m_frmConData.get(), &ViewerWindow::exportRequested, this, [this](const QDate& from, const QDate& to) {
            ExportRequest request;
            request.from = from;
            request.to = to;
            request.tariff = m_core.settings();
            request.generated = m_clock.now();
            exportWithDialog(m_frmConData.get(), m_boxes, m_core.log().filePath(), request);
        });
        // Saves the viewer's settings and, unless the main window is in the tray, gives its O&K
        // button the focus.
        connect(m_frmConData.get(), &ViewerWindow::closed, &m_frmMain, [this] {
            m_core.SaveViewerSettings();
            if (!m_frmMain.inTray())
                m_frmMain.focusTrayButton();
        });
    }
    return m_frmConData.get();
}

ForecastWindow& Program::forecastWindow()
{
    if (!m_frmPrognose) {
        m_frmPrognose = std::make_unique<ForecastWindow>(m_core.forecast(), m_boxes, m_clock);
        // Starts with the current household status; later changes arrive through the statusChanged
        // connection.
        m_frmPrognose->setSharedLogStatus(householdStatusText(m_core.household().status()));
        connect(m_frmPrognose.get(), &ForecastWindow::sharedLogClicked, this, [this] { householdWindow().showWindow(); });
    }
    return *m_frmPrognose;
}

HouseholdWindow& Program::householdWindow()
{
    if (!m_frmHaushalt) {
        m_frmHaushalt = std::make_unique<HouseholdWindow>(m_core.settings(), m_core.householdReactions(), m_boxes);
        m_frmHaushalt->setStatus(householdStatusText(m_core.household().status()));
    }
    return *m_frmHaushalt;
}

bool Program::startUp(const QString& cmdLine)
{
    // A false start means the process must end; the window is not shown then.
    if (!m_core.startUp(cmdLine))
        return false;
    // A start that sent the window to the tray leaves it hidden.
    if (!m_frmMain.inTray())
        m_frmMain.show();
    return true;
}
