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
    QStringList labels; // "01." .. "31."; empty for a one-day period
    QList<qreal> sentMB;
    QList<qreal> receivedMB;
    QString footnote;
};

// The period text under the chart: "from - to", else "Heute, " or
// "Gestern, " before the date where it fits, else the date alone.
QString chartFootnote(const QDate& viewFrom, const QDate& viewTo, const QDate& today);

// `days` are the per-day sums of the period's rows; days outside the period
// are left out. The running connection's bytes count for today when today
// lies in the period.
MonthChartData monthChartData(const QDate& viewFrom, const QDate& viewTo, int viewDays,
                              const std::vector<DaySums>& days, const QDate& today, qint64 conTX, qint64 conRX);

// Every how many days a row label is shown so that labels of `labelWidth`
// pixels do not overlap on a plot `plotWidth` pixels wide; at least 1.
int labelStep(int viewDays, int plotWidth, int labelWidth);
