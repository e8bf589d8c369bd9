#pragma once

// The one place where Pegelwart's objects are built, in order, and wired:
// the platform pieces, the engine and the windows. Every window that shows
// the tick's figures gets them through showFigures; one built later gets the
// last figures at once. main()
// builds it around the desktop's own pieces; tests and benchmarks build it
// the same way around scripted ones.

#include "app/mainwindow.h"
#include "common/paths.h"
#include "engine/appcore.h"
#include "app/aboutwindow.h"
#include "metering/desktop/ifinfowindow.h"
#include "settings/desktop/optionswindow.h"
#include "titlebar/titlebar.h"
#include "viewer/desktop/viewerwindow.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>

class Clock;
class DBusNotifier;
class DesktopNotifier;
class ForecastWindow;
class HouseholdWindow;
class IfTableSource;
class MessageBoxes;
class RouterClient;
class TrayHost;

class Program : public QObject
{
    Q_OBJECT

public:
    struct Platform
    {
        Clock& clock;
        MessageBoxes& boxes;
        IfTableSource& ifSource;
        TrayHost& tray;
        AppPaths paths;
        // Where notifications go; none: straight to the tray's balloon or the window.
        std::optional<QDBusConnection> notificationBus = std::nullopt;
        // The Internet gateway, listed and metered as one more adapter; none in most tests.
        RouterClient* router = nullptr;
        // Where the viewer's module is looked for; none: the program's own
        // folders (ViewerModule::defaultFolders).
        std::optional<QStringList> viewerFolders = std::nullopt;
    };

    // The desktop's own clock, boxes, kernel table and tray.
    Program();
    explicit Program(Platform platform);
    ~Program() override;

    // The start-up with the whole argument text; shows the window unless it
    // went to the tray. False when the process must end at once (another instance).
    bool startUp(const QString& cmdLine);

    // For tests and benchmarks that look at or drive the program from inside.
    AppCore& core() { return m_core; }
    MainWindow& mainWindow() { return m_frmMain; }
    // The other windows are built at their first showing (or first use here)
    // and only hidden afterwards, so their state lasts the run: idle in the
    // tray, the tool keeps only the main window.
    OptionsWindow& optionsWindow();
    IfInfoWindow& ifInfoWindow();
    AboutWindow& aboutWindow();
    // The viewer comes from its module: none, after a message that says why,
    // when the module cannot be loaded.
    ViewerWindow* conDataWindow();
    // "Prognose", built at its first use.
    ForecastWindow& forecastWindow();
    // "Gemeinsames Protokoll", reached from "Prognose".
    HouseholdWindow& householdWindow();
    DesktopNotifier& notifier() { return *m_notifier; }

private:
    struct OwnPlatform;
    class ServerRowsReader;
    explicit Program(OwnPlatform* own);
    Program(std::unique_ptr<OwnPlatform> own, Platform platform);
    void showFigures(const TickFigures& figures);

    std::unique_ptr<OwnPlatform> m_own;
    MessageBoxes& m_boxes;
    Clock& m_clock;
    TrayHost& m_tray;
    MainWindow m_frmMain;
    AppCore m_core;
    std::unique_ptr<OptionsWindow> m_frmOptions;
    std::unique_ptr<IfInfoWindow> m_frmShowIf;
    std::unique_ptr<AboutWindow> m_frmAbout;
    QStringList m_viewerFolders;
    std::unique_ptr<ViewerWindow> m_frmConData;
    std::unique_ptr<DBusNotifier> m_notificationServer;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<ForecastWindow> m_frmPrognose;
    std::unique_ptr<HouseholdWindow> m_frmHaushalt;
    std::unique_ptr<ServerRowsReader> m_serverRows;
    // As the last display step handed them over; none before the first.
    std::optional<TickFigures> m_figures;
    QString m_adapterNote; // the chosen adapter is not there: what the information window says
    std::unique_ptr<WindowSystem> m_windows;
    Titlebar m_titlebar;
};
