#pragma once

// The program without its windows: start-up, the timers, the tick, the
// backup, the shut-down. The main window, the message boxes, the clock and
// the interface table come in from outside, so all of it runs in tests.

#include "common/meterstate.h"
#include "common/paths.h"
#include "forecast/forecastcore.h"
#include "household/householdsettings.h"
#include "household/householdtypes.h"
#include "log/logdatabase.h"
#include "log/totals.h"
#include "metering/adapterchoice.h"
#include "metering/iftable.h"
#include "metering/metertick.h"
#include "metering/tickfigures.h"
#include "settings/autostart.h"
#include "settings/registry.h"
#include "settings/settings.h"

#include <QLockFile>
#include <QObject>
#include <QTimer>

#include <memory>

class Clock;
class HouseholdLink;
class MainDisplay;
class MessageBoxes;
class RouterClient;
class RouterIfTableSource;
class RouterListSource;
class UnixSignalWatcher;
class ClockSetter;
class SyncTimerFactory;
class InstanceServer;
class TimeSync;

class AppCore : public QObject, private OptionsReactions, private HouseholdReactions
{
    Q_OBJECT

public:
    struct Platform
    {
        Clock& clock;
        MessageBoxes& boxes;
        IfTableSource& ifSource;
        MainDisplay& display;
        // Setting the system clock and the time sync's timers; without them
        // the clock is never set and Qt's timers run.
        ClockSetter* clockSetter = nullptr;
        SyncTimerFactory* syncTimers = nullptr;
        // The Internet gateway: its row follows ifSource's and can be chosen
        // like any adapter. None: no router is listed or metered.
        RouterClient* router = nullptr;
    };

    AppCore(const AppPaths& paths, Platform platform, QObject* parent = nullptr);
    ~AppCore() override;

    // The start-up in its order. False when another instance is running: it has
    // been asked to come to the front, or, when it did not answer, the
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

    // The viewer was closed: its two settings go to the key store at once.
    void SaveViewerSettings();

    // The handlers of tmrReadIf and tmrToReg, also for tests and benchmarks
    // that drive them. The backup skips a write that would change only its
    // clock stamps, keeping the copy on disk at most five minutes old.
    void MeterTick();
    void BackupConnection();

    bool devMode() const { return m_devMode; }
    bool minStart() const { return m_minStart; }
    QString dbFile() const { return m_dbFile; }
    const QTimer& readIfTimer() const { return tmrReadIf; }
    const QTimer& backupTimer() const { return tmrToReg; }

    // What the program hands to the windows it builds around the engine.
    Settings& settings() { return m_settings; }
    LogDatabase& log() { return *m_log; }
    // Where the Options window reports the user's changes.
    OptionsReactions& optionsReactions() { return *this; }
    // The adapters the Options window lists: the metered table, the router's
    // row included, which a reading searches for while it is not found.
    IfTableSource& adapterList();
    // The period's forecast and alerts, fed by every display step of the tick.
    ForecastCore& forecast() { return *m_forecast; }
    // The shared household log: its state and the other PCs' figures.
    const HouseholdLink& household() const { return *m_household; }
    // Where the window of the shared log reports the user's changes.
    HouseholdReactions& householdReactions() { return *this; }

signals:
    // A check box of the live settings changed, by the user or by the load.
    void optionSwitched(Switch which, bool checked);
    // The figures of each display step of the tick.
    void figuresChanged(const TickFigures& figures);
    // The shut-down has run; the process should end.
    void quitRequested();
    // A reading found the chosen adapter at another position, or the router's
    // row came: the list as this reading's table has it, and the entry
    // (0-based) to select.
    void adapterMoved(const QStringList& adapters, int index);
    // The information window's note on the chosen adapter, which is not
    // there; empty once it is there again.
    void adapterMissingChanged(const QString& note);
    // The shut-down writes the settings next: a field the user is still
    // editing takes effect first, as leaving it would.
    void settingsSaving();
    // A second start asked this one to come to the front.
    void showRequested();

private:
    void switchClicked(Switch which, bool checked) override;
    void adapterPicked(int index) override;
    void adapterMissing(bool missing, const QString& name, quint32 position, bool wasMetered);
    void textAccepted(TextSetting which, const QString& text) override;
    void intervalSpun(TextSetting which, int value) override;
    void householdFieldAccepted(HouseholdField which, const QString& text) override;
    // What a click on the box does besides setting the live value.
    void switchReaction(Switch which, bool checked);
    bool confirmExit();
    Tariff tariff() const;
    void startHousehold();
    RunningConnection runningConnection() const;
    std::optional<OthersUse> othersUse() const;
    void householdStatusChanged(const HouseholdStatus& status);
    void tickFiguresReady(TickFigures& figures);
    void backupToHousehold();
    // The metered table: the platform's, with the router's row after it.
    IfTableSource& meteredSource();
    bool routerChosen() const;
    // The router is polled only while it is the chosen adapter.
    void followRouterChoice();
    void routerChanged();

    const AppPaths m_paths;
    Platform m_platform;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<AppRegistry> m_app;       // the program key: settings
    std::unique_ptr<AppRegistry> m_recovery;  // the backup and clean-exit flag of this run's log
    std::unique_ptr<LogDatabase> m_log;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<InstanceServer> m_instanceServer;
    Settings m_settings;
    AdapterChoice m_choice;
    MeterState m_meter;
    LogTotals m_day;
    LogTotals m_mon;
    BillingPeriod m_period;
    std::unique_ptr<Meter> m_tick;
    std::unique_ptr<ForecastCore> m_forecast;
    // The start-up tick shows the adapter's absolute counters: the forecast waits for the baselines.
    bool m_metering = false;
    std::unique_ptr<UnixSignalWatcher> m_signals;
    std::unique_ptr<ClockSetter> m_ownClockSetter;
    std::unique_ptr<SyncTimerFactory> m_ownSyncTimers;
    std::unique_ptr<TimeSync> m_timeSync;
    std::unique_ptr<RouterIfTableSource> m_routerRows;
    std::unique_ptr<RouterListSource> m_routerList;
    bool m_routerListed = false;  // the router's row is in the table
    QString m_routerStatus;       // the router's state as last told
    std::unique_ptr<HouseholdLink> m_household;
    HouseholdState m_householdTold = HouseholdState::Off; // the problem the user was told of
    bool m_rowLogged = false;
    bool m_adapterGoneTold = false;
    // The tooltip's household line, formatted at most once a second.
    QString m_householdLine;
    qint64 m_householdLineAt = 0;
    bool m_householdLineDirty = true;
    Autostart m_autostart;
    QTimer tmrReadIf;
    QTimer tmrToReg;
    QString m_cmdLine;
    QString m_dbFile;
    bool m_started = false;
    bool m_devMode = false;
    bool m_minStart = false;
    bool m_shutDown = false;
};
