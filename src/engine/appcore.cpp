#include "engine/appcore.h"

#include "engine/commandline.h"
#include "engine/maindisplay.h"
#include "engine/singleinstance.h"
#include "engine/unixsignals.h"
#include "common/clock.h"
#include "common/messageboxes.h"
#include "common/textforms.h"
#include "household/householdlink.h"
#include "household/pgsession.h"
#include "log/backup.h"
#include "log/recording.h"
#include "router/routerclient.h"
#include "router/routeriftablesource.h"
#include "router/routerinfo.h"
#include "router/routersettings.h"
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
    if (platform.router) {
        m_routerRows = std::make_unique<RouterIfTableSource>(platform.ifSource, *platform.router);
        m_routerList = std::make_unique<RouterListSource>(*m_routerRows, *platform.router);
        // Nothing goes on the network for a router nobody meters; the start-up decides.
        platform.router->setActive(false);
        connect(platform.router, &RouterClient::changed, this, &AppCore::routerChanged);
    }
    m_tick = std::make_unique<Meter>(MeterContext{m_meter, m_settings, m_choice, m_day, m_mon, m_period,
                                                  *m_log, *m_app, *m_recovery, platform.clock, platform.boxes, meteredSource(),
                                                  [this](TickFigures& f) { tickFiguresReady(f); }});
    m_forecast = std::make_unique<ForecastCore>(m_settings, *m_app, platform.clock);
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
    m_choice.missingChanged = [this](bool missing, const QString& name, quint32 position, bool wasMetered) {
        adapterMissing(missing, name, position, wasMetered);
    };
    m_household = std::make_unique<HouseholdLink>();
    connect(m_household.get(), &HouseholdLink::statusChanged, this, &AppCore::householdStatusChanged);
    // New figures of the other PCs show at the next display step.
    connect(m_household.get(), &HouseholdLink::othersChanged, this, [this] {
        m_householdLineDirty = true;
        m_meter.forceRefresh = true;
    });
    m_log->setRowAppended([this] { m_rowLogged = true; });
    tmrReadIf.setInterval(500);
    tmrToReg.setInterval(10000);
    // Qt holds a timer back while its own handler runs, and the tick may show
    // the connection-end warning: started anew first, the timer is a new one
    // that goes on ticking while the box is open.
    connect(&tmrReadIf, &QTimer::timeout, this, [this] {
        tmrReadIf.start();
        MeterTick();
    });
    connect(&tmrToReg, &QTimer::timeout, this, &AppCore::BackupConnection);
}

AppCore::~AppCore()
{
    m_household->stop();
    m_log->setRowAppended({});
}

Tariff AppCore::tariff() const
{
    return {m_settings.grundGeb(), m_settings.freiVol(), m_settings.preisMB()};
}

IfTableSource& AppCore::meteredSource()
{
    return m_routerRows ? static_cast<IfTableSource&>(*m_routerRows) : m_platform.ifSource;
}

IfTableSource& AppCore::adapterList()
{
    return m_routerList ? static_cast<IfTableSource&>(*m_routerList) : m_platform.ifSource;
}

bool AppCore::routerChosen() const
{
    return m_platform.router && IsRouterDescription(m_settings[Key::AdapName]);
}

void AppCore::followRouterChoice()
{
    if (!m_platform.router)
        return;
    const bool chosen = routerChosen();
    if (chosen != m_platform.router->active())
        m_platform.router->setActive(chosen);
}

void AppCore::routerChanged()
{
    RouterClient& router = *m_platform.router;
    // A new state shows at the next display step; new counters bring one of their own.
    if (routerChosen()) {
        // A sound answer has no status: its text, and the local time that takes, only where there is one.
        QString status = router.counters().state() == RouterCounters::State::Ok
                             ? QString()
                             : RouterStatusText(router, m_platform.clock.now());
        if (status != m_routerStatus) {
            m_routerStatus = std::move(status);
            m_meter.forceRefresh = true;
        }
        // The metered router, kept to in later runs whatever else answers the search.
        if (const QString pin = router.pinText(); !pin.isEmpty() && pin != m_settings[Key::RouterGeraet])
            m_settings.set(Key::RouterGeraet, pin);
    }
    const bool listed = router.found() && router.counters().hasReading();
    if (listed == m_routerListed)
        return;
    m_routerListed = listed;
    // Found while the Options window may be open: its list gets the entry.
    IfTable table;
    if (ReadIfTable(meteredSource(), table))
        emit adapterMoved(FillAdapterList(table), m_settings.adapChoice() - 1);
}

void AppCore::MeterTick()
{
    m_tick->MeterTick();
    // A pick names the adapter at the tick after it.
    followRouterChoice();
    // The worker reads the new row from the log itself; the tick only wakes it.
    if (m_rowLogged) {
        m_rowLogged = false;
        m_household->rowLogged(runningConnection());
    }
}

void AppCore::BackupConnection()
{
    m_tick->BackupConnectionIfChanged(tmrToReg.interval());
    backupToHousehold();
}

void AppCore::backupToHousehold()
{
    // A new day or billing period reaches the household's figures within one backup.
    m_household->setPeriod(m_period.periodStart, m_period.periodEnd, m_platform.clock.today());
    m_household->backup(runningConnection(), m_platform.clock.bootMsecs());
}

void AppCore::tickFiguresReady(TickFigures& f)
{
    if (routerChosen()) {
        // The router's state under the figures: not answering, stuck counters.
        const QDateTime now = m_platform.clock.now();
        const QString status = RouterStatusText(*m_platform.router, now);
        if (!status.isEmpty())
            f.toolTip += QLatin1Char('\n') + status;
        f.adapterInfo = RouterInfoText(*m_platform.router, now);
    }
    m_forecast->setHouseholdOn(m_household->isRunning());
    if (m_metering)
        m_forecast->tickFigures(PeriodUse{m_period, f.periodVol, f.periodCosts}, tariff(), f.conVolRX, f.conVolTX,
                                othersUse());
    if (f.startTimeSync)
        m_timeSync->StartTimeSync();
    if (m_household->isRunning()) {
        // The tooltip is rebuilt at every display step; the household's part
        // of it, which the network changes seldom, only once a second.
        const qint64 nowMs = m_platform.clock.msecsSinceEpoch();
        if (m_householdLineDirty || nowMs - m_householdLineAt >= 1000 || nowMs < m_householdLineAt) {
            if (const auto others = m_household->others()) {
                const OwnFigures own{m_day.Vol + m_meter.conVol, m_mon.Vol + m_meter.conVol, m_settings.grundGeb(),
                                     m_settings.freiVol(), m_settings.preisMB(), routerChosen()};
                m_householdLine = householdToolTipLine(own, *others);
            } else {
                m_householdLine = householdStatusText(m_household->status());
            }
            m_householdLineAt = nowMs;
            m_householdLineDirty = false;
        }
        f.toolTip += QLatin1Char('\n') + m_householdLine;
    }
    emit figuresChanged(f);
}

// The other PCs' figures once they are summed for this PC's period: until
// then (a new period, a new server) the line counts this PC alone.
std::optional<OthersUse> AppCore::othersUse() const
{
    if (!m_household->isRunning())
        return std::nullopt;
    const auto others = m_household->others();
    if (!others || others->periodStart != m_period.periodStart || others->periodEnd != m_period.periodEnd)
        return std::nullopt;
    return OthersUse{others->pcs, others->period.vol, others->periodLineVol, routerChosen()};
}

RunningConnection AppCore::runningConnection() const
{
    // An unchanged one is published only once in kRunningRefreshMs: stale
    // when three backups beyond that were missed.
    const int stale = int(HouseholdLink::kRunningRefreshMs / 1000) + 3 * qMax(1, m_settings.bakInt());
    return RunningConnection{m_meter.conStartDate, m_meter.conStartTime, m_meter.conVolRX, m_meter.conVolTX,
                             m_meter.conCosts, stale, routerChosen()};
}

void AppCore::startHousehold()
{
    // A password written into HaushaltDB by hand goes as a typed one does: out of the key, and the user is told.
    const HouseholdFields::Check c = HouseholdFields::check(HouseholdField::HaushaltDB, m_settings[Key::HaushaltDB]);
    if (c.accepted && !c.message.isEmpty()) {
        m_settings.set(Key::HaushaltDB, c.text);
        SaveSetting(m_settings, Key::HaushaltDB, *m_app);
        m_platform.boxes.inform(c.message, programTitle(), MessageBoxes::Icon::Information);
    }
    HouseholdConfig config;
    config.conninfo = m_settings[Key::HaushaltDB];
    config.pcName = m_settings[Key::HaushaltName];
    config.logFile = m_log->isOpen() ? m_log->filePath() : QString();
    config.registryFolder = m_registry->folder();
    config.householdKey = householdKey(m_devMode);
    m_household->setPeriod(m_period.periodStart, m_period.periodEnd, m_platform.clock.today());
    m_household->start(config);
}

// What the user must change is told once; a state that passes by itself is only shown.
void AppCore::householdStatusChanged(const HouseholdStatus& status)
{
    m_householdLineDirty = true;
    m_meter.forceRefresh = true;
    if (status.state == HouseholdState::Connected)
        m_householdTold = HouseholdState::Off;
    const QString problem = householdProblemText(status, PgSession::describe(m_settings[Key::HaushaltDB]));
    if (problem.isEmpty() || status.state == m_householdTold)
        return;
    m_householdTold = status.state;
    m_platform.boxes.inform(problem, programTitle(), MessageBoxes::Icon::Exclamation);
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
    if (!ReadIfTable(meteredSource(), table))
        table = IfTable{};
    InitApp(m_settings, *m_app, m_platform.boxes);
    m_timeSync->setHost(m_settings[Key::TimeServer]);
    m_forecast->load();
    for (const Switch box : kSwitches) {
        if (m_settings.isOn(box))
            switchReaction(box, true);
    }
    m_choice.find(table);
    if (RouterClient* router = m_platform.router) {
        router->setPollInterval(std::chrono::seconds(m_settings.whole(Key::RouterInt)));
        router->setPinText(m_settings[Key::RouterGeraet]);
        followRouterChoice();
        if (router->active() && !router->found())
            router->searchNow();
    }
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
        // The user is told, so a zero is never taken for the period's use.
        const Status day = LoadDayTotals(*m_log, today, m_day);
        if (!day)
            m_day = LogTotals{};
        const Status mon = LoadPeriodTotals(*m_log, today, m_settings[Key::AbTag], m_mon, m_period);
        if (!mon)
            m_mon = LogTotals{};
        if (!day || !mon)
            m_platform.boxes.inform(QStringLiteral("Die Summen des Verbindungsprotokolls können nicht gelesen "
                                                   "werden; heute und der Abrechnungsmonat zählen nur die "
                                                   "laufende Verbindung.\n") +
                                        (mon ? day.reason() : mon.reason()),
                                    programTitle(), MessageBoxes::Icon::Exclamation);
    }
    m_tick->setTotalsDay(today);

    startHousehold();

    // 9.
    m_recovery->SaveAppValue(QStringLiteral("appExitOK"), QStringLiteral("0"));
    m_started = true;
    // Only a started tool has a connection to log when it is told to end;
    // and from the first display step on, a window's title carries our
    // figures, which a termination must take back.
    m_signals = std::make_unique<UnixSignalWatcher>();
    connect(m_signals.get(), &UnixSignalWatcher::terminationRequested, this, &AppCore::shutDown);

    // 10.
    m_tick->StartMetering();
    m_metering = true;
    m_forecast->setHouseholdOn(m_household->isRunning());
    m_forecast->tickFigures(PeriodUse{m_period, m_mon.Vol + m_meter.conVol, m_mon.Costs + m_meter.conCosts}, tariff(),
                            m_meter.conVolRX, m_meter.conVolTX);

    // 11.
    tmrReadIf.setInterval(10);
    tmrReadIf.start();
    if (const auto ms = usableInterval(TextForms::parseInteger(m_settings[Key::ReadIfInt])))
        tmrReadIf.setInterval(*ms);

    // 12.
    if (const auto ms = usableInterval(times1000(TextForms::parseInteger(m_settings[Key::BAKInt]))))
        tmrToReg.setInterval(*ms);
    tmrToReg.start();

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
    if (m_platform.router)
        m_platform.router->setActive(false);

    // 1.
    m_tick->BackupConnection();
    backupToHousehold();
    // 2.
    const QDateTime now = m_platform.clock.now();
    m_meter.conEndTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
    m_meter.conEndDate = now.date();
    m_meter.conEndBootMs = m_platform.clock.bootMsecs();
    // 3. and 4.
    const bool saved = SaveConnection(*m_log, m_meter, m_settings[Key::PreisMB], m_platform.boxes);
    m_recovery->SaveAppValue(QStringLiteral("appExitOK"), saved ? QStringLiteral("1") : QStringLiteral("0"));
    // The last row goes to the household at once where the server is there;
    // the running connection is published as ended, so no PC counts it on.
    m_rowLogged = false;
    m_household->rowLogged(RunningConnection{m_meter.conEndDate, m_meter.conEndTime, 0, 0, 0.0, 0});
    m_household->stop(1000);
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
    SaveSetting(m_settings, settingOf(which), *m_app);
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
        m_tick->tariffChanged(false);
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
        m_tick->tariffChanged(true);
        break;
    }
    // After the effect: a failed write's box runs ticks that see the new value whole.
    SaveSetting(m_settings, settingOf(which), *m_app);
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

void AppCore::householdFieldAccepted(HouseholdField which, const QString& text)
{
    const Setting& setting = settingOf(which);
    if (m_settings[setting] == text)
        return;
    m_settings.set(setting, text);
    m_app->SaveAppValue(setting.name(), text);
    if (!m_started || m_shutDown)
        return;
    // A new server or name: the link starts anew, and a problem of the new one is told again.
    m_household->stop();
    m_householdTold = HouseholdState::Off;
    m_householdLineDirty = true;
    m_meter.forceRefresh = true;
    startHousehold();
}

// Nothing is metered while the chosen adapter is not there: the information
// window says so, and a notice tells once in a run when one metered goes (a
// dial-up link not yet up at start is no news).
void AppCore::adapterMissing(bool missing, const QString& name, quint32 position, bool wasMetered)
{
    if (!missing) {
        // Back: its figures take the window's place at the next display step.
        m_meter.forceRefresh = true;
        emit adapterMissingChanged(QString());
        return;
    }
    const QString adapter =
        name.isEmpty() ? QStringLiteral("Nr. %1").arg(position) : QStringLiteral("„%1“").arg(name);
    emit adapterMissingChanged(QStringLiteral("Adapter %1\nist nicht vorhanden:\nnichts wird gemessen,\n"
                                              "bis er wieder da ist.")
                                   .arg(adapter));
    if (!wasMetered || m_adapterGoneTold)
        return;
    m_adapterGoneTold = true;
    // After the tick that noticed it: the box waits for the user.
    QMetaObject::invokeMethod(
        this,
        [this, adapter] {
            m_platform.boxes.inform(QStringLiteral("Der gemessene Adapter %1 ist nicht mehr vorhanden.\n"
                                                   "Bis er wieder da ist, wird nichts gemessen.")
                                        .arg(adapter),
                                    programTitle(), MessageBoxes::Icon::Exclamation);
        },
        Qt::QueuedConnection);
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
