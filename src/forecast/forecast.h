#pragma once

// What the billing period will come to at the pace it has had so far: the
// volume and costs at its end, the day the free volume runs out and what may
// still be used per day. Pure arithmetic on the figures the tick already has.

#include "common/lineshare.h"
#include "log/totals.h"

#include <QDate>
#include <QDateTime>

struct Tariff
{
    double grundGeb = 0.0;  // EUR per period
    double freiVol = 0.0;   // MB per period; 0: none
    double preisMB = 0.0;   // EUR per MB beyond it
};

// The period as the tick sums it.
struct PeriodUse
{
    BillingPeriod period;
    qint64 vol = 0;       // bytes: the logged connections of the period and the running one
    double costs = 0.0;   // their costs, without the base fee
};

// The other PCs of a household that share the line, as its shared log sums
// their rows and running connections of the period.
struct OthersUse
{
    int pcs = 0;
    qint64 vol = 0;      // bytes
    qint64 lineVol = 0;  // of vol, what a PC metering the router counted: the whole line
    bool thisPcIsLine = false; // this PC meters the router
    bool operator==(const OthersUse&) const = default;

    // The line against the PCs, with this PC's volume where it belongs.
    LineShare share(qint64 thisPcVol) const;
};

// The line's use: this PC's and the others'. The free volume belongs to the
// line, so the tariff is applied once to the whole volume (costs without the
// base fee, as PeriodUse holds them).
PeriodUse LineUse(const PeriodUse& thisPc, const OthersUse& others, const Tariff& tariff);

// The period's first and last instant (local midnights), fixed once per period.
struct PeriodSpan
{
    qint64 startMs = 0;
    qint64 endMs = 0;  // midnight after the period's last day
    static PeriodSpan of(const BillingPeriod& period);
};

struct Forecast
{
    enum class FreeVolume { None, Lasts, RunsOut, UsedUp };

    double usedMB = 0.0;        // with the provider's correction
    double freeLeftMB = 0.0;    // not below 0
    double costsSoFar = 0.0;    // with the base fee, as the period's cost figure
    double bytesPerSecond = 0.0;
    double volumeAtEndMB = 0.0;
    double costsAtEnd = 0.0;
    FreeVolume freeVolume = FreeVolume::None;
    qint64 runOutMs = 0;        // RunsOut: when, at this pace
    int daysLeft = 0;           // today and the days after it up to the period's end
    double perDayLeftMB = 0.0;  // free volume left over the days left

    QDate runOutDate() const;
};

// The average rate is the volume over the time elapsed in the period, at
// least one hour, so the first minutes do not predict the whole month.
inline constexpr qint64 minimumElapsedMs = 3600 * 1000;

// `correctionBytes` is added to the volume: the provider's figure.
Forecast ComputeForecast(const PeriodUse& use, const Tariff& tariff, qint64 nowMs, const PeriodSpan& span,
                         qint64 correctionBytes = 0);
Forecast ComputeForecast(const PeriodUse& use, const Tariff& tariff, const QDateTime& now,
                         qint64 correctionBytes = 0);

// The period's costs (with the base fee) once its volume is `mb`: the costs
// so far, plus the price of the megabytes charged beyond what is charged now.
// Each connection is priced as the tick prices it, against the free volume
// left when it began, so this agrees with the period's cost figure.
double CostsAtVolume(const PeriodUse& use, const Tariff& tariff, double mb);
