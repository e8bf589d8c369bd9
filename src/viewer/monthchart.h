#pragma once

// What the monthly chart shows: one category per day of the period with the
// megabytes sent and received, the running connection added to today.

#include "viewer/logview.h"

#include <QDate>
#include <QList>
#include <QStringList>

#include <vector>

struct MonthChartData
{
    QDate firstDay;     // the day of the first category
    QStringList labels; // "01." .. "31."; empty for a one-day period
    QList<qreal> sentMB;
    QList<qreal> receivedMB;
    QString footnote;
};

// The period text under the chart: "from - to", else "Heute, " or
// "Gestern, " before the date where it fits, else the date alone.
QString chartFootnote(const QDate& viewFrom, const QDate& viewTo, const QDate& today);

// The days a chart of the period shows. A period of up to a year keeps all
// its days. A longer one (a user period may run from 1752 to 9999) is bounded
// by what the log holds: from its first to its last day with rows within the
// period, and `runningDay` (today while the running connection has bytes to
// add, else invalid); the categories of a period of millions of days would
// exhaust memory or freeze the viewer. `days` are sorted by day. Nothing when
// there is no day to show.
struct ChartDays
{
    QDate first;
    int count = 0;
};
inline constexpr int chartDaysKeptWhole = 366;
ChartDays chartDays(const QDate& viewFrom, const QDate& viewTo, int viewDays, const std::vector<DaySums>& days,
                    const QDate& runningDay);

// `days` are the per-day sums of the period's rows, sorted by day; days
// outside the chart's days are left out. The running connection's bytes
// count for today when today lies in the period.
MonthChartData monthChartData(const QDate& viewFrom, const QDate& viewTo, int viewDays,
                              const std::vector<DaySums>& days, const QDate& today, qint64 conTX, qint64 conRX);

// Every how many days a row label is shown so that labels of `labelWidth`
// pixels do not overlap on a plot `plotWidth` pixels wide; at least 1.
int labelStep(int viewDays, int plotWidth, int labelWidth);
