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

class AppRegistry;
class Clock;
class Notifier;

class ForecastCore : public QObject
{
    Q_OBJECT

public:
    ForecastCore(AppRegistry& app, const Clock& clock, QObject* parent = nullptr);

    // Reads the values of the program key, writing the missing ones.
    void load();
    void setNotifier(Notifier* notifier) { m_notifier = notifier; }

    // One display step: the period's figures and the running connection's volumes.
    void tickFigures(const PeriodUse& use, const Tariff& tariff, qint64 conVolRX, qint64 conVolTX);

    // At this moment, with the provider's correction.
    Forecast forecast() const;
    // At this moment on the log's own figures, for the windows that show those.
    Forecast forecastOfLog() const;
    const PeriodUse& use() const { return m_use; }
    const Tariff& tariff() const { return m_tariff; }
    bool hasFigures() const { return m_use.period.periodStart.isValid(); }
    LiveRate::Rate rate() const;

    const AlertSettings& alertSettings() const { return m_values.alerts; }
    // Takes effect at once and is stored.
    void setAlertSettings(const AlertSettings& settings);
    const AlertsFired& fired() const { return m_values.fired; }

    const ProviderCorrection& correction() const { return m_values.correction; }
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

    AppRegistry& m_app;
    const Clock& m_clock;
    Notifier* m_notifier = nullptr;
    ForecastValues m_values;
    PeriodUse m_use;
    Tariff m_tariff;
    PeriodSpan m_span;
    QDate m_spanOf;
    LiveRate m_rate;
};
