#pragma once

// The forecast and alerts of the running program: fed with the period's
// figures on every display step of the tick, it keeps the live rate, checks
// the alerts (no log query, a key write only when something fires or the
// period changes) and hands what fired to the notifier.

#include "forecast/alerts.h"
#include "forecast/forecast.h"
#include "forecast/forecastsettings.h"
#include "forecast/liverate.h"

#include <QObject>

#include <optional>

class AppRegistry;
class Clock;
class Notifier;
struct Settings;

class ForecastCore : public QObject
{
    Q_OBJECT

public:
    // `settings` are the engine's live ones, loaded before load(); `app` the
    // program key, where what changes here is written at once.
    ForecastCore(Settings& settings, AppRegistry& app, const Clock& clock, QObject* parent = nullptr);

    // Takes what has fired and the correction from the loaded settings.
    void load();
    void setNotifier(Notifier* notifier) { m_notifier = notifier; }

    // One display step: this PC's figures of the period, the running
    // connection's volumes, and with a shared household log the other PCs':
    // the volume, costs, forecast and alerts then count the whole line.
    void tickFigures(const PeriodUse& thisPc, const Tariff& tariff, qint64 conVolRX, qint64 conVolTX,
                     const std::optional<OthersUse>& others = std::nullopt);

    // At this moment, with the provider's correction.
    Forecast forecast() const;
    // At this moment on the logs' own figures (no correction), for the windows that show those.
    Forecast forecastOfLog() const;
    // The same for this PC alone.
    Forecast forecastOfThisPc() const;
    // The line's: this PC's and the others'.
    const PeriodUse& use() const { return m_use; }
    const PeriodUse& thisPc() const { return m_thisPc; }
    const std::optional<OthersUse>& others() const { return m_others; }
    const Tariff& tariff() const { return m_tariff; }
    bool hasFigures() const { return m_use.period.periodStart.isValid(); }
    LiveRate::Rate rate() const;

    AlertSettings alertSettings() const;
    // Takes effect at once and is stored.
    void setAlertSettings(const AlertSettings& settings);
    const AlertsFired& fired() const { return m_fired; }

    // Whether the shared household log runs: its figures are then awaited
    // until they come (after a start, while the server is not reached).
    void setHouseholdOn(bool on) { m_householdOn = on; }
    bool householdPending() const { return m_householdOn && !m_others; }

    const ProviderCorrection& correction() const { return m_correction; }
    // Whether the correction counts now: only against what it was measured
    // against, this PC alone or the household.
    bool correctionApplies() const;
    // The provider's volume for this period, read on `readOn`: the difference
    // to the own count now becomes the period's correction. The message of a
    // bad entry, empty when taken.
    QString enterProviderFigure(const QString& mbText, const QDate& readOn);
    void clearCorrection();

signals:
    // After every display step and every change of the settings or the correction.
    void changed();
    // What fired, with the notice given to it.
    void alerted(const QList<Alert>& alerts, const Notice& notice);

private:
    void followPeriod();
    void checkAlerts();
    qint64 correctionBytes() const;
    void saveFired();
    void saveCorrection();

    Settings& m_settings;
    AppRegistry& m_app;
    const Clock& m_clock;
    Notifier* m_notifier = nullptr;
    AlertsFired m_fired;
    ProviderCorrection m_correction;
    PeriodUse m_use;
    PeriodUse m_thisPc;
    std::optional<OthersUse> m_others;
    bool m_householdOn = false;
    Tariff m_tariff;
    PeriodSpan m_span;
    QDate m_spanOf;
    LiveRate m_rate;
};
