#pragma once

// Which alerts fire on the period's figures, once each per period, and the
// German text a notification gives them.

#include "forecast/forecast.h"
#include "forecast/forecastsettings.h"

#include <QList>
#include <QMetaType>
#include <QString>

struct Alert
{
    enum class Kind { Threshold, Budget, Forecast };
    Kind kind = Kind::Threshold;
    int percent = 0;  // Threshold
    bool operator==(const Alert&) const = default;
};

// The forecast alert waits for a whole day of the period: the first hours
// say little about the month.
inline constexpr qint64 forecastAlertAfterMs = 24 * 3600 * 1000;

// The alerts that fire now, in order (thresholds ascending, the budget, the
// forecast), added to `fired`, which must already belong to the current
// period. `elapsedMs` is the time since the period began.
QList<Alert> CheckAlerts(const Forecast& forecast, const Tariff& tariff, const AlertSettings& settings,
                         qint64 elapsedMs, AlertsFired& fired);

struct Notice
{
    QString summary;
    QString body;
    bool critical = false;
    bool operator==(const Notice&) const = default;
};
Q_DECLARE_METATYPE(Notice)

// One notice for what fired together: the gravest of them speaks.
Notice NoticeFor(const QList<Alert>& alerts, const Forecast& forecast, const Tariff& tariff,
                 const AlertSettings& settings, const BillingPeriod& period);

// Figures of the notices and the window, in the program's one number form
// (decimal comma, no grouping): "8192,00 MB", "4,80 €", "23.12.".
QString mbText(double mb);
QString euroText(double amount);
QString dayMonth(const QDate& date);
