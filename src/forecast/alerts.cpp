/*
 * Decides which alerts fire on the period's forecast and words the gravest of a batch as one
 * German notice. CheckAlerts records each fired alert in the caller's AlertsFired, so each
 * threshold, the budget and the forecast report only once until that record is renewed. NoticeFor
 * ranks the batch through severity(). For threshold notices, outlook() adds the sentence about the
 * period's end.
 */
#include "forecast/alerts.h"

#include "common/textforms.h"

#include <algorithm>

QString mbText(double mb)
{
    return TextForms::formatNumber(mb, 2) + QStringLiteral(" MB");
}

QString euroText(double amount)
{
    return TextForms::formatNumber(amount, 2) + QStringLiteral(" €");
}

QString dayMonth(const QDate& date)
{
    return date.toString(QStringLiteral("dd.MM."));
}

QList<Alert> CheckAlerts(const Forecast& f, const Tariff& tariff, const AlertSettings& settings, qint64 elapsedMs,
                         AlertsFired& fired)
{
    QList<Alert> out;
    // While alerts are switched off nothing is recorded either, so thresholds passed meanwhile
    // still fire once alerts are back on.
    if (!settings.on())
        return out;
    // Without free volume there is no percentage to reach.
    if (tariff.freiVol > 0.0) {
        for (int p : settings.thresholds()) {
            // With freiVol 8192 and p 80 the mark is 6553.6 MB. At 6000 MB used it is skipped; at
            // 6600 MB it fires and 80 is recorded.
            if (fired.percents.contains(p) || f.usedMB < tariff.freiVol * p / 100.0)
                continue;
            fired.percents << p;
            out << Alert{Alert::Kind::Threshold, p};
        }
        // fired.percents stays ascending, whatever order the thresholds came in.
        std::sort(fired.percents.begin(), fired.percents.end());
    }
    // Only costs strictly above a set budget fire; without a budget this never does.
    if (const auto budget = settings.budget(); budget && !fired.budget && f.costsSoFar > *budget) {
        fired.budget = true;
        out << Alert{Alert::Kind::Budget, 0};
    }
    // The forecast alert needs a RunsOut forecast and at least a whole day since the period began:
    // at 23 hours it waits, at 24 it fires.
    if (!fired.forecast && f.freeVolume == Forecast::FreeVolume::RunsOut && elapsedMs >= forecastAlertAfterMs) {
        fired.forecast = true;
        out << Alert{Alert::Kind::Forecast, 0};
    }
    return out;
}

namespace {

QString outlook(const Forecast& f, const BillingPeriod& period)
{
    const QString costs = euroText(f.costsAtEnd);
    switch (f.freeVolume) {
    case Forecast::FreeVolume::RunsOut:
        return QStringLiteral("Bei diesem Verbrauch ist es am %1 aufgebraucht; bis zum Ende des Zeitraums "
                              "voraussichtlich %2.")
            .arg(dayMonth(f.runOutDate()), costs);
    case Forecast::FreeVolume::Lasts:
        return QStringLiteral("Bei diesem Verbrauch reicht es bis zum Ende des Zeitraums (%1); voraussichtlich %2.")
            .arg(dayMonth(period.periodEnd), costs);
    // None and UsedUp get only the period's end and the expected costs.
    default:
        return QStringLiteral("Bis zum Ende des Zeitraums (%1) voraussichtlich %2.")
            .arg(dayMonth(period.periodEnd), costs);
    }
}

// Ranks alerts for NoticeFor: a threshold of 100 % or more gives 300 and outranks all, the budget
// 250, a lower threshold 100 plus its percent (80 % gives 180), and the forecast 50.
int severity(const Alert& a)
{
    switch (a.kind) {
    case Alert::Kind::Threshold:
        return a.percent >= 100 ? 300 : 100 + a.percent;
    case Alert::Kind::Budget:
        return 250;
    case Alert::Kind::Forecast:
        return 50;
    }
    return 0;
}

} // namespace

Notice NoticeFor(const QList<Alert>& alerts, const Forecast& f, const Tariff& tariff, const AlertSettings& settings,
                 const BillingPeriod& period)
{
    if (alerts.isEmpty())
        return {};
    // max_element keeps the first of equal ranks, and the empty case has already returned above.
    const Alert a = *std::max_element(alerts.begin(), alerts.end(),
                                      [](const Alert& x, const Alert& y) { return severity(x) < severity(y); });
    Notice n;
    const QString used = mbText(f.usedMB) + QStringLiteral(" von ") + mbText(tariff.freiVol);
    switch (a.kind) {
    case Alert::Kind::Threshold:
        if (a.percent >= 100) {
            n.summary = QStringLiteral("Freivolumen aufgebraucht");
            n.body = QStringLiteral("%1 % des Freivolumens verbraucht: %2. ").arg(a.percent).arg(used);
            // Once the free volume is used up, a per-MB price is named; without a price the usual
            // outlook follows.
            if (tariff.preisMB > 0.0)
                n.body += QStringLiteral("Jedes weitere MB kostet %1 €; bis zum Ende des Zeitraums "
                                         "voraussichtlich %2.")
                              .arg(TextForms::formatTrimmed(tariff.preisMB, 4), euroText(f.costsAtEnd));
            else
                n.body += outlook(f, period);
            n.critical = true;
        } else {
            n.summary = QStringLiteral("Freivolumen zu %1 % verbraucht").arg(a.percent);
            n.body = QStringLiteral("%1 % des Freivolumens verbraucht: %2. ").arg(a.percent).arg(used) +
                     outlook(f, period);
        }
        break;
    case Alert::Kind::Budget:
        n.summary = QStringLiteral("Budget überschritten");
        n.body = QStringLiteral("Kosten in diesem Zeitraum: %1 bei einem Budget von %2; bis zum Ende des "
                                "Zeitraums (%3) voraussichtlich %4.")
                     .arg(euroText(f.costsSoFar), euroText(settings.budget().value_or(0.0)),
                          dayMonth(period.periodEnd), euroText(f.costsAtEnd));
        n.critical = true;
        break;
    case Alert::Kind::Forecast:
        // Run out on the last day, the free volume still lasts into it: the
        // summary must not say it ends before the period does.
        n.summary = f.runOutDate() >= period.periodEnd
                        ? QStringLiteral("Freivolumen am letzten Tag des Zeitraums aufgebraucht")
                        : QStringLiteral("Freivolumen reicht nicht bis zum Zeitraumende");
        n.body = QStringLiteral("Bei diesem Verbrauch ist das Freivolumen am %1 aufgebraucht (Zeitraum bis "
                                "%2). Bisher %3; um im Freivolumen zu bleiben, höchstens %4 pro Tag. "
                                "Sonst voraussichtlich %5.")
                     .arg(dayMonth(f.runOutDate()), dayMonth(period.periodEnd), used,
                          mbText(f.perDayLeftMB), euroText(f.costsAtEnd));
        break;
    }
    return n;
}
