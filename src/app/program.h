#pragma once

// The one place where Pegelwart's objects are built, in order, and wired:
// the platform pieces, the live options, the windows and the engine. main()
// builds it around the desktop's own pieces; tests and benchmarks build it
// the same way around scripted ones.

#include "app/mainwindow.h"
#include "common/paths.h"
#include "engine/appcore.h"
#include "app/aboutwindow.h"
#include "metering/desktop/ifinfowindow.h"
#include "settings/desktop/optionswindow.h"
#include "titlebar/titlebar.h"
#include "viewer/desktop/condatawindow.h"

#include <QObject>

#include <memory>

class Clock;
class IfTableSource;
class MessageBoxes;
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
    OptionsWindow& optionsWindow() { return m_frmOptions; }
    IfInfoWindow& ifInfoWindow() { return m_frmShowIf; }
    AboutWindow& aboutWindow() { return m_frmAbout; }
    // The viewer, built at the first "Verbindungen".
    ConDataWindow& conDataWindow();

private:
    struct OwnPlatform;
    explicit Program(OwnPlatform* own);
    Program(std::unique_ptr<OwnPlatform> own, Platform platform);

    std::unique_ptr<OwnPlatform> m_own;
    MessageBoxes& m_boxes;
    Clock& m_clock;
    // Built hidden before the engine loads the settings into it, and only ever hidden.
    OptionsWindow m_frmOptions;
    IfInfoWindow m_frmShowIf;
    AboutWindow m_frmAbout;
    MainWindow m_frmMain;
    AppCore m_core;
    // Built on the engine's log and settings at first use (its chart is costly
    // to keep idle), then only hidden, so its state lasts the run.
    std::unique_ptr<ConDataWindow> m_frmConData;
    // As the last display step handed them over.
    BillingPeriod m_period;
    qint64 m_conVolRX = 0;
    qint64 m_conVolTX = 0;
    std::unique_ptr<WindowSystem> m_windows;
    Titlebar m_titlebar;
};
