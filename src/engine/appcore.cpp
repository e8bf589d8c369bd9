#include "engine/appcore.h"

#include "engine/commandline.h"
#include "engine/maindisplay.h"
#include "engine/singleinstance.h"
#include "engine/unixsignals.h"
#include "common/clock.h"
#include "common/messageboxes.h"
#include "common/textforms.h"
#include "log/backup.h"
#include "log/recording.h"
#include "timesync/clocksetter.h"
#include "timesync/synctimer.h"
#include "timesync/timesync.h"
#include "viewer/viewerplace.h"

#include <QCoreApplication>

#include <limits>
#include <optional>

namespace {

// Where no way to set the clock was handed in: every attempt is refused, as a
// system that does not let the tool set its clock would.
class RefusingClockSetter final : public ClockSetter
{
public:
    void setClock(qint64, Done done) override
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done)] { done(ClockSetResult::Refused); },
            Qt::QueuedConnection);
    }
};

// An interval the timer can run at: at least 1 ms (0 would spin) and within its range.
std::optional<int> usableInterval(std::optional<qint64> ms)
{
    if (!ms || *ms < 1 || *ms > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*ms);
}

std::optional<qint64> times1000(std::optional<qint64> seconds)
{
    if (!seconds || *seconds > std::numeric_limits<qint64>::max() / 1000 || *seconds < 0)
        return std::nullopt;
    return *seconds * 1000;
}

} // namespace

AppCore::AppCore(const AppPaths& paths, Platform platform, QObject* parent)
    : QObject(parent),
      m_paths(paths),
      m_platform(platform),
      m_registry(std::make_unique<Registry>(paths.registryFolder())),
      m_app(std::make_unique<AppRegistry>(*m_registry, platform.boxes)),
      m_recovery(std::make_unique<AppRegistry>(*m_registry, platform.boxes)),
      m_log(std::make_unique<LogDatabase>(platform.boxes)),
      m_choice(m_settings, *m_app, platform.ifSource),
      m_autostart(paths.autostartFolder(), QCoreApplication::applicationFilePath(), platform.boxes)
{
    m_tick = std::make_unique<Meter>(MeterContext{m_meter, m_settings, m_choice, m_day, m_mon, m_period,
                                                  *m_log, *m_app, *m_recovery, platform.clock, platform.boxes, platform.ifSource,
                                                  [this](const TickFigures& f) {
                                                      emit figuresChanged(f);
                                                      if (f.startTimeSync)
                                                          m_timeSync->StartTimeSync();
                                                  }});
    if (!platform.clockSetter)
        m_ownClockSetter = std::make_unique<RefusingClockSetter>();
    if (!platform.syncTimers)
        m_ownSyncTimers = std::make_unique<QtSyncTimerFactory>();
    m_timeSync = std::make_unique<TimeSync>(
        m_meter.timeSyncStarted, m_meter.timeSyncDone,
        platform.clockSetter ? *platform.clockSetter : *m_ownClockSetter,
        platform.display, platform.syncTimers ? *platform.syncTimers : *m_ownSyncTimers);
    m_choice.moved = [this](const IfTable& table, quint32 position) {
        emit adapterMoved(FillAdapterList(table), int(position) - 1);
    };
    tmrReadIf.setInterval(500);
    tmrToReg.setInterval(10000);
    // Qt holds a timer back while its own handler runs, and the tick may show
    // the connection-end warning: started anew first, the timer is a new one
    // that goes on ticking while the box is open.
    connect(&tmrReadIf, &QTimer::timeout, this, [this] {
        tmrReadIf.start();
        m_tick->MeterTick();
    });
    connect(&tmrToReg, &QTimer::timeout, this, &AppCore::BackupConnection);
}

AppCore::~AppCore() = default;

void AppCore::MeterTick()
{
    m_tick->MeterTick();
}

void AppCore::BackupConnection()
{
    ::BackupConnection(m_meter, m_settings, m_platform.clock, *m_recovery);
}

bool AppCore::startUp(const QString& cmdLine)
{
    // 1.
    m_meter.timeSyncDone = false;
    m_meter.timeSyncStarted = false;

    // 2. and 3.
    m_cmdLine = cmdLine;
    m_devMode = isDevSwitch(cmdLine);
    m_minStart = isMinSwitch(cmdLine);
    m_dbFile = m_devMode ? QStringLiteral("icdb_dev.mdb") : QStringLiteral("icdb.mdb");
    if (m_devMode)
        m_platform.display.setTestButtonVisible(true);

    // 5. before 4: a second instance creates nothing, not even the data folder.
    InstanceLock instance = TakeInstanceLock(m_paths.runtimeDir);
    if (instance.otherInstance) {
        // The running one comes to the front; only when it does not answer is the user told.
        if (AskRunningInstanceToShow(m_paths.runtimeDir))
            return false;
        m_platform.boxes.show(QStringLiteral("Eine Instanz des Pegelwarts läuft bereits !"), programTitle(),
                              MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok, true);
        return false;
    }
    m_lock = std::move(instance.lock);
    // 4.
    const QString appPath = m_paths.appPath();

    // 6. A box set by the load counts as a click; the boxes start unticked,
    // so only a ticked one has an effect. lblTimeSync shows exactly when
    // TimeSync is on, off included.
    IfTable table;
    if (!ReadIfTable(m_platform.ifSource, table))
        table = IfTable{};
    InitApp(m_settings, *m_app, m_platform.boxes);
    for (const Switch box : kSwitches) {
        if (m_settings.isOn(box))
            switchReaction(box, true);
    }
    m_choice.find(table);
    // Each log keeps its own recovery: a "/DEV" run's connection never reaches the real log.
    m_recovery->setKey(recoveryKey(m_devMode));
    if (m_devMode && !m_registry->RegKeyExists(RegRoot::HKEY_LOCAL_MACHINE, m_recovery->key()))
        m_registry->CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, m_recovery->key(), QString());
    m_platform.display.setTimeSyncIndicatorVisible(m_settings.isOn(Key::TimeSync));

    // 7.
    m_log->OpenLogDatabase(appPath, m_dbFile);

    // 8.
    const QDate today = m_platform.clock.today();
    if (!m_log->dbMissing()) {
        OfferRestore(*m_log, *m_recovery, *m_app, m_platform.boxes);
        // Totals that cannot be read stay unloaded and count as zero, as
        // without a log; the tick sums them again at the next day or period.
        if (!LoadDayTotals(*m_log, today, m_day))
            m_day = LogTotals{};
        if (!LoadPeriodTotals(*m_log, today, m_settings[Key::AbTag], m_mon, m_period))
            m_mon = LogTotals{};
    }
    m_tick->setTotalsDay(today);

    // 9.
    m_recovery->SaveAppValue(QStringLiteral("appExitOK"), QStringLiteral("0"));
    m_started = true;

    // 10.
    m_tick->StartMetering();

    // 11.
    tmrReadIf.setInterval(10);
    tmrReadIf.start();
    if (const auto ms = usableInterval(TextForms::parseInteger(m_settings[Key::ReadIfInt])))
        tmrReadIf.setInterval(*ms);

    // 12.
    if (const auto ms = usableInterval(times1000(TextForms::parseInteger(m_settings[Key::BAKInt]))))
        tmrToReg.setInterval(*ms);
    tmrToReg.start();

    // Only a started tool has a connection to log when it is told to end.
    m_signals = std::make_unique<UnixSignalWatcher>();
    connect(m_signals.get(), &UnixSignalWatcher::terminationRequested, this, &AppCore::shutDown);

    // 13.
    if (m_minStart)
        m_platform.display.goToTray();

    // From now on a second start is answered: this one comes to the front.
    // While the start-up still asks its questions, the second gets the message.
    if (m_lock) {
        m_instanceServer = std::make_unique<InstanceServer>();
        connect(m_instanceServer.get(), &InstanceServer::showRequested, this, &AppCore::showRequested);
        m_instanceServer->listen(m_paths.runtimeDir);
    }
    return true;
}

void AppCore::shutDown()
{
    if (m_shutDown || !m_started)
        return;
    m_shutDown = true;
    tmrReadIf.stop();
    tmrToReg.stop();

    // 1.
    BackupConnection();
    // 2.
    const QDateTime now = m_platform.clock.now();
    m_meter.conEndTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
    m_meter.conEndDate = now.date();
    // 3. and 4.
    const bool saved = SaveConnection(*m_log, m_meter, m_settings[Key::PreisMB], m_platform.boxes);
    m_recovery->SaveAppValue(QStringLiteral("appExitOK"), saved ? QStringLiteral("1") : QStringLiteral("0"));
    // 5.
    m_log->CloseLogDatabase();
    // 6.
    emit settingsSaving();
    SaveSettings(m_settings, *m_app);
    // 7.
    m_platform.display.removeTrayIcon();
    // 8.
    m_signals.reset();
    m_instanceServer.reset();
    m_lock.reset();
    emit quitRequested();
}

void AppCore::cmdExitClicked()
{
    if (confirmExit())
        shutDown();
    else
        m_platform.display.goToTray();
}

void AppCore::mnBarExitClicked()
{
    if (!confirmExit())
        return;
    m_platform.display.removeTrayIcon();
    shutDown();
}

void AppCore::cmdTestClicked()
{
    m_tick->ToggleTestMode();
}

void AppCore::SaveViewerSettings()
{
    m_app->SaveAppValue(Key::cbxZeit.name(), m_settings[Key::cbxZeit]);
    m_app->SaveAppValue(Key::Stacking.name(), m_settings[Key::Stacking]);
    m_app->SaveAppValue(Key::ConDataPlace.name(), m_settings[Key::ConDataPlace]);
}

void AppCore::switchClicked(Switch which, bool checked)
{
    m_settings.set(settingOf(which), checked ? QStringLiteral("1") : QStringLiteral("0"));
    switchReaction(which, checked);
}

void AppCore::switchReaction(Switch which, bool checked)
{
    emit optionSwitched(which, checked);
    if (which == Switch::TimeSync)
        m_platform.display.setTimeSyncIndicatorVisible(checked);
    else if (which == Switch::Autostart)
        m_autostart.chkAutostartClicked(checked);
}

void AppCore::textAccepted(TextSetting which, const QString& text)
{
    m_settings.set(settingOf(which), text);
    switch (which) {
    case TextSetting::GrundGeb:
    case TextSetting::PreisMB:
    case TextSetting::FreiVol:
        m_meter.forceRefresh = true;
        break;
    case TextSetting::BAKInt:
        if (const auto ms = usableInterval(times1000(TextForms::parseInteger(text))))
            tmrToReg.setInterval(*ms);
        break;
    case TextSetting::ReadIfInt:
        if (const auto ms = usableInterval(TextForms::parseInteger(text)))
            tmrReadIf.setInterval(*ms);
        break;
    case TextSetting::AbTag:
        break;
    }
}

void AppCore::intervalSpun(TextSetting which, int value)
{
    if (which == TextSetting::BAKInt) {
        if (const auto ms = usableInterval(times1000(value)))
            tmrToReg.setInterval(*ms);
    } else if (which == TextSetting::ReadIfInt) {
        if (const auto ms = usableInterval(value))
            tmrReadIf.setInterval(*ms);
    }
}

void AppCore::adapterPicked(int index)
{
    m_choice.pick(index + 1);
}

bool AppCore::confirmExit()
{
    return m_platform.boxes.show(QStringLiteral("Wollen Sie den Pegelwart wirklich beenden ?\n"
                                                "Es werden dann keine Verbindungen mehr protokolliert !"),
                                 programTitle(), MessageBoxes::Icon::Question, MessageBoxes::Buttons::YesNo)
           == MessageBoxes::Answer::Yes;
}
