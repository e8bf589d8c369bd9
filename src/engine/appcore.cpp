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
#include "metering/adapterchoice.h"
#include "timesync/clocksetter.h"
#include "timesync/synctimer.h"
#include "timesync/timesync.h"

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
      m_autostart(paths.autostartFolder(), QCoreApplication::applicationFilePath(), platform.boxes)
{
    m_tick = std::make_unique<Meter>(MeterContext{m_meter, m_settings, platform.options, m_day, m_mon, m_period,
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
    platform.options.setReactions(this);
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

AppCore::~AppCore()
{
    m_platform.options.setReactions(nullptr);
}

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
        m_platform.boxes.show(QStringLiteral("Eine Instanz des Pegelwarts läuft bereits !"), programTitle(),
                              MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok, true);
        return false;
    }
    m_lock = std::move(instance.lock);
    // 4.
    const QString appPath = m_paths.appPath();

    // 6. The list first, so the stored choice can select its entry. lblTimeSync
    // shows exactly when chkTimeSync is ticked, unticked included.
    IfTable table;
    if (!ReadIfTable(m_platform.ifSource, table))
        table = IfTable{};
    FillAdapterList(table, m_platform.options);
    InitApp(m_settings, m_platform.options, *m_app, m_platform.boxes);
    ChooseAdapter(table, table.rowCount() > 0 ? m_platform.ifSource.defaultRouteIndex() : std::nullopt, m_settings,
                  m_platform.options, *m_app);
    // Each log keeps its own recovery: a "/DEV" run's connection never reaches the real log.
    m_recovery->setKey(recoveryKey(m_devMode));
    if (m_devMode && !m_registry->RegKeyExists(RegRoot::HKEY_LOCAL_MACHINE, m_recovery->key()))
        m_registry->CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, m_recovery->key(), QString());
    m_platform.display.setTimeSyncIndicatorVisible(m_platform.options.isChecked(Switch::TimeSync));

    // 7.
    m_log->OpenLogDatabase(appPath, m_dbFile);

    // 8.
    const QDate today = m_platform.clock.today();
    if (!m_log->dbMissing()) {
        OfferRestore(*m_log, *m_recovery, *m_app, m_platform.boxes);
        LoadDayTotals(*m_log, today, m_day);
        LoadPeriodTotals(*m_log, today, m_settings.AbTag, m_mon, m_period);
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
    if (const auto ms = usableInterval(TextForms::parseInteger(m_settings.ReadIfInt)))
        tmrReadIf.setInterval(*ms);

    // 12.
    if (const auto ms = usableInterval(times1000(TextForms::parseInteger(m_settings.BAKInt))))
        tmrToReg.setInterval(*ms);
    tmrToReg.start();

    // Only a started tool has a connection to log when it is told to end.
    m_signals = std::make_unique<UnixSignalWatcher>();
    connect(m_signals.get(), &UnixSignalWatcher::terminationRequested, this, &AppCore::shutDown);

    // 13.
    if (m_minStart)
        m_platform.display.goToTray();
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
    m_meter.conEndBootMs = m_platform.clock.bootMsecs();
    // 3. and 4.
    const bool saved = SaveConnection(*m_log, m_meter, m_settings.PreisMB, m_platform.boxes);
    m_recovery->SaveAppValue(QStringLiteral("appExitOK"), saved ? QStringLiteral("1") : QStringLiteral("0"));
    // 5.
    m_log->CloseLogDatabase();
    // 6.
    SaveSettings(m_settings, m_platform.options, *m_app);
    // 7.
    m_platform.display.removeTrayIcon();
    // 8.
    m_signals.reset();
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
    m_app->SaveAppValue(QStringLiteral("cbxZeit"), m_settings.cbxZeit);
    m_app->SaveAppValue(QStringLiteral("Stacking"), m_settings.Stacking);
}

void AppCore::switchClicked(Switch which, bool checked)
{
    emit optionSwitched(which, checked);
    if (which == Switch::TimeSync)
        m_platform.display.setTimeSyncIndicatorVisible(checked);
    else if (which == Switch::Autostart)
        m_autostart.chkAutostartClicked(checked);
}

void AppCore::textAccepted(TextSetting which, const QString& text)
{
    switch (which) {
    case TextSetting::GrundGeb:
        m_settings.GrundGeb = text;
        m_meter.forceRefresh = true;
        break;
    case TextSetting::PreisMB:
        m_settings.PreisMB = text;
        m_meter.forceRefresh = true;
        break;
    case TextSetting::FreiVol:
        m_settings.FreiVol = text;
        m_tick->tariffChanged(false);
        break;
    case TextSetting::BAKInt:
        m_settings.BAKInt = text;
        if (const auto ms = usableInterval(times1000(TextForms::parseInteger(text))))
            tmrToReg.setInterval(*ms);
        break;
    case TextSetting::ReadIfInt:
        m_settings.ReadIfInt = text;
        if (const auto ms = usableInterval(TextForms::parseInteger(text)))
            tmrReadIf.setInterval(*ms);
        break;
    case TextSetting::AbTag:
        m_settings.AbTag = text;
        m_tick->tariffChanged(true);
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

// A pick chooses by position; the next reading names the adapter again.
void AppCore::adapterPicked(int index)
{
    m_settings.AdapChoice = QString::number(index + 1);
    m_settings.AdapName.clear();
}

bool AppCore::confirmExit()
{
    return m_platform.boxes.show(QStringLiteral("Wollen Sie den Pegelwart wirklich beenden ?\n"
                                                "Es werden dann keine Verbindungen mehr protokolliert !"),
                                 programTitle(), MessageBoxes::Icon::Question, MessageBoxes::Buttons::YesNo)
           == MessageBoxes::Answer::Yes;
}
