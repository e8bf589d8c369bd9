#pragma once

// The program without its windows: start-up, the timers, the tick, the
// backup, the shut-down. The main window, the message boxes, the clock and
// the interface table come in from outside, so all of it runs in tests.

#include "common/paths.h"
#include "log/logdatabase.h"
#include "log/totals.h"
#include "metering/iftable.h"
#include "metering/meterstate.h"
#include "metering/metertick.h"
#include "settings/registry.h"
#include "settings/settings.h"

#include <QLockFile>
#include <QObject>
#include <QTimer>

#include <memory>

class Clock;
class MainDisplay;
class MessageBoxes;
class UnixSignalWatcher;

class AppCore : public QObject
{
    Q_OBJECT

public:
    struct Platform
    {
        Clock& clock;
        MessageBoxes& boxes;
        IfTableSource& ifSource;
        MainDisplay& display;
        OptionsControls& options;
    };

    AppCore(const AppPaths& paths, Platform platform, QObject* parent = nullptr);
    ~AppCore() override;

    // The start-up in its order. False when another instance is running: the
    // message has been shown and the caller ends the process at once.
    bool startUp(const QString& cmdLine);
    // The shut-down in its order; runs once, later calls do nothing.
    void shutDown();

    // "Exit": the confirmation; Yes shuts down and asks to quit, No goes to the tray.
    void cmdExitClicked();
    // The tray menu's "Beenden": Yes shuts down and asks to quit, No does nothing.
    void mnBarExitClicked();
    // "TEST !"
    void cmdTestClicked();

    bool devMode() const { return m_devMode; }
    bool minStart() const { return m_minStart; }

    MeterState& meter() { return m_meter; }
    Settings& settings() { return m_settings; }
    const LogTotals& dayTotals() const { return m_day; }
    const LogTotals& periodTotals() const { return m_mon; }
    LogDatabase& log() { return *m_log; }

    const BillingPeriod& period() const { return m_period; }
    QString cmdLine() const { return m_cmdLine; }
    QString dbFile() const { return m_dbFile; }
    AppRegistry& appRegistry() { return *m_app; }
    // The tick, for the displays and tests that drive it directly.
    Meter& metering() { return *m_tick; }
    // The displays that hang on the tick (interface information, title bar, clock synchronisation).
    TickHooks& tickHooks() { return m_tick->hooks; }
    // The reaction of chkTimeSync: lblTimeSync follows the box. The start-up
    // applies it once after the load; the live options call it on every change.
    void timeSyncSwitched(bool checked);

    QTimer tmrReadIf;
    QTimer tmrToReg;

signals:
    // The shut-down has run; the process should end.
    void quitRequested();

private:
    bool confirmExit();

    const AppPaths m_paths;
    Platform m_platform;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<AppRegistry> m_app;
    std::unique_ptr<LogDatabase> m_log;
    std::unique_ptr<QLockFile> m_lock;
    Settings m_settings;
    MeterState m_meter;
    LogTotals m_day;
    LogTotals m_mon;
    BillingPeriod m_period;
    std::unique_ptr<Meter> m_tick;
    std::unique_ptr<UnixSignalWatcher> m_signals;
    QString m_cmdLine;
    QString m_dbFile;
    bool m_started = false;
    bool m_devMode = false;
    bool m_minStart = false;
    bool m_shutDown = false;
};
