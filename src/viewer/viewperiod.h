#pragma once

// The viewer's periods: which days each of the nine entries of the period
// list covers, the period text, and the filter on the log that goes with it.

#include "log/logquery.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Index in the period list; cbxZeit stores it as text.
enum ViewPeriodIndex : int {
    Heute = 0,
    Gestern,
    AktuellerKalendermonat,
    LetzterKalendermonat,
    AktuellerAbrechnungszeitraum,
    LetzterAbrechnungszeitraum,
    LaufendesJahr,
    AlleVerbindungen,
    Benutzerdefiniert
};
inline constexpr int viewPeriodCount = 9;

// The entries of the period list, in index order.
QStringList viewPeriodNames();

struct DateRange
{
    QDate first;
    QDate last; // both days included
    bool operator==(const DateRange&) const = default;
};

// "first - last", both dd.mm.yyyy.
QString rangeText(const QDate& from, const QDate& to);
// One date when the two are equal, else rangeText.
QString periodText(const QDate& from, const QDate& to);

// What a period needs from outside the viewer, read when it is applied.
struct PeriodInputs
{
    QDate today;
    int billingDay = 1;        // AbTag as a number; days the month lacks fall on its last day
    DateRange billingPeriod;   // periodStart..periodEnd as the totals keep them
    // Earliest and latest Datum of the log; empty when the log is empty or no row has a Datum.
    std::function<std::optional<DateRange>()> findDateRange;
    // The user-period dialog; empty when it was cancelled or closed.
    std::function<std::optional<DateRange>()> askUserPeriod;
};

// The period the viewer shows. Kept for the whole run, also while the
// viewer is closed.
struct ViewerPeriod
{
    QDate viewFrom;
    QDate viewTo;
    // Days from viewFrom to viewTo, both included. Wider than the 16 bits of
    // old, so a user period of more than 32767 days does not wrap.
    int viewDays = 0;
    QString periodText;
    LogFilter viewFilter; // the last range filter built
    LogFilter filter;     // the filter in force

    // Applies entry `index`. False, with nothing changed, when the index is
    // outside the list or the user-period dialog was cancelled or closed.
    bool ApplyPeriod(int index, const PeriodInputs& in);
};
