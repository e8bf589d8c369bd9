/*
 * Turns a period's volume and costs into a forecast. The average rate since the period began is
 * carried on to the period's end, and the tariff's free volume decides whether it lasts, runs out
 * at a given instant or is already used up. Costs are priced only for megabytes beyond the free
 * volume, added to the costs already logged. Household figures are merged into one line use before
 * the tariff is applied.
 */
#include "forecast/forecast.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double MB = 1024.0 * 1024.0;

// Megabytes billed beyond the free volume; 0 while inside it.
double charged(double mb, double freiVol)
{
    return std::max(0.0, mb - freiVol);
}

} // namespace

LineShare OthersUse::share(qint64 thisPcVol) const
{
    // lineVol counts the whole line and the rest of vol the single PCs; this PC's volume joins the
    // side it meters.
    LineShare s{lineVol, vol - lineVol};
    (thisPcIsLine ? s.line : s.pcs) += thisPcVol;
    return s;
}

PeriodUse LineUse(const PeriodUse& thisPc, const OthersUse& others, const Tariff& tariff)
{
    PeriodUse line = thisPc;
    line.vol = others.share(thisPc.vol).total();
    line.costs = tariff.preisMB * charged(double(line.vol) / MB, tariff.freiVol);
    return line;
}

PeriodSpan PeriodSpan::of(const BillingPeriod& period)
{
    return {QDateTime(period.periodStart, QTime(0, 0)).toMSecsSinceEpoch(),
            QDateTime(period.periodEnd.addDays(1), QTime(0, 0)).toMSecsSinceEpoch()};
}

QDate Forecast::runOutDate() const
{
    return QDateTime::fromMSecsSinceEpoch(runOutMs).date();
}

double CostsAtVolume(const PeriodUse& use, const Tariff& tariff, double mb)
{
    const double now = double(use.vol) / MB;
    // For example, with 1000 MB free, 800 MB now and 1200 MB asked, 200 − 0 MB more are priced, on
    // top of the base fee and the logged costs.
    const double costs = tariff.grundGeb + use.costs +
                         tariff.preisMB * (charged(mb, tariff.freiVol) - charged(now, tariff.freiVol));
    // A negative correction never takes back more than was charged.
    return std::max(tariff.grundGeb, costs);
}

Forecast ComputeForecast(const PeriodUse& use, const Tariff& tariff, qint64 nowMs, const PeriodSpan& span,
                         qint64 correctionBytes)
{
    Forecast f;
    const qint64 vol = std::max<qint64>(0, use.vol + correctionBytes);
    f.usedMB = double(vol) / MB;
    f.costsSoFar = CostsAtVolume(use, tariff, f.usedMB);

    // Outside the period the clock is held to its bounds, so elapsed and remaining are never
    // negative.
    nowMs = std::clamp(nowMs, span.startMs, span.endMs);
    const qint64 elapsed = std::max(minimumElapsedMs, nowMs - span.startMs);
    const qint64 remaining = span.endMs - nowMs;
    f.bytesPerSecond = double(vol) * 1000.0 / double(elapsed);
    const double bytesAtEnd = double(vol) + f.bytesPerSecond * double(remaining) / 1000.0;
    f.volumeAtEndMB = bytesAtEnd / MB;
    f.costsAtEnd = CostsAtVolume(use, tariff, f.volumeAtEndMB);

    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    // On the period's last day daysTo is 0, so one day is left; only at the period's end instant
    // is it set to 0.
    f.daysLeft = std::max<qint64>(1, today.daysTo(use.period.periodEnd) + 1);
    if (remaining == 0)
        f.daysLeft = 0;

    if (tariff.freiVol <= 0.0) {
        f.freeVolume = Forecast::FreeVolume::None;
        return f;
    }
    f.freeLeftMB = std::max(0.0, tariff.freiVol - f.usedMB);
    if (f.freeLeftMB <= 0.0) {
        f.freeVolume = Forecast::FreeVolume::UsedUp;
        return f;
    }
    f.perDayLeftMB = f.daysLeft > 0 ? f.freeLeftMB / f.daysLeft : 0.0;
    if (f.bytesPerSecond <= 0.0) {
        f.freeVolume = Forecast::FreeVolume::Lasts;
        return f;
    }
    // This is the time the free megabytes left last at this rate. A run-out at or after the
    // period's end counts as lasting.
    const double msToRunOut = f.freeLeftMB * MB * 1000.0 / f.bytesPerSecond;
    if (msToRunOut >= double(remaining)) {
        f.freeVolume = Forecast::FreeVolume::Lasts;
        return f;
    }
    f.freeVolume = Forecast::FreeVolume::RunsOut;
    f.runOutMs = nowMs + std::llround(msToRunOut);
    return f;
}

Forecast ComputeForecast(const PeriodUse& use, const Tariff& tariff, const QDateTime& now, qint64 correctionBytes)
{
    return ComputeForecast(use, tariff, now.toMSecsSinceEpoch(), PeriodSpan::of(use.period), correctionBytes);
}
