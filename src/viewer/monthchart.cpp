/*
 * Turns the per-day sums of a period and the running connection's bytes into chart data. chartDays
 * first picks the days that get a category, monthChartData then fills a zeroed megabyte series for
 * each of those days and adds the running connection to today's category, and chartFootnote gives
 * the period text under the chart. Sums for days outside the picked days are dropped. labelStep
 * then thins the day labels so they fit the plot's width.
 */
#include "viewer/monthchart.h"

#include "common/textforms.h"

#include <algorithm>

namespace {

qreal megabytes(qint64 bytes)
{
    // Binary megabytes: 1048576 bytes give 1.0.
    return static_cast<qreal>(bytes) / 1024.0 / 1024.0;
}

} // namespace

QString chartFootnote(const QDate& viewFrom, const QDate& viewTo, const QDate& today)
{
    const QString date = TextForms::shortDate(viewFrom);
    // A period of several days shows its range even when it contains today; only a single day can
    // read "Heute" or "Gestern".
    if (viewFrom != viewTo)
        return date + QLatin1String(" - ") + TextForms::shortDate(viewTo);
    if (viewFrom == today)
        return QStringLiteral("Heute, ") + date;
    if (viewFrom == today.addDays(-1))
        return QStringLiteral("Gestern, ") + date;
    return date;
}

ChartDays chartDays(const QDate& viewFrom, const QDate& viewTo, int viewDays, const std::vector<DaySums>& days,
                    const QDate& runningDay)
{
    if (viewDays <= 0 || !viewFrom.isValid())
        return {};
    // Up to 366 days the chart starts at viewFrom and shows every day, with or without rows on
    // them.
    if (viewDays <= chartDaysKeptWhole)
        return {viewFrom, viewDays};
    QDate first;
    QDate last;
    const auto widen = [&](const QDate& d) {
        // The check against viewDays keeps the bound even when viewTo is invalid.
        if (!d.isValid() || d < viewFrom || (viewTo.isValid() && d > viewTo) || viewFrom.daysTo(d) >= viewDays)
            return;
        if (!first.isValid() || d < first)
            first = d;
        if (!last.isValid() || d > last)
            last = d;
    };
    // Since `days` are sorted by day, its first and last entries are enough to find the earliest
    // and latest day.
    if (!days.empty()) {
        widen(days.front().day);
        widen(days.back().day);
    }
    widen(runningDay);
    if (!first.isValid())
        return {};
    // Days 05.03 to 07.03 give first 05.03 and a count of 3.
    return {first, static_cast<int>(first.daysTo(last)) + 1};
}

MonthChartData monthChartData(const QDate& viewFrom, const QDate& viewTo, int viewDays,
                              const std::vector<DaySums>& days, const QDate& today, qint64 conTX, qint64 conRX)
{
    MonthChartData chart;
    chart.footnote = chartFootnote(viewFrom, viewTo, today);
    // Today only stretches a long period's chart while the running connection has bytes to add.
    const ChartDays shown = chartDays(viewFrom, viewTo, viewDays, days, conTX + conRX > 0 ? today : QDate());
    if (shown.count <= 0)
        return chart;
    const int n = shown.count;
    chart.firstDay = shown.first;
    chart.labels.reserve(n);
    chart.sentMB.fill(0.0, n);
    chart.receivedMB.fill(0.0, n);
    for (int i = 0; i < n; ++i) {
        // Day 5 gives the label "05."; a one-day period gets one empty label.
        chart.labels << (viewDays == 1 ? QString()
                                       : QStringLiteral("%1.").arg(shown.first.addDays(i).day(), 2, 10, QLatin1Char('0')));
    }
    for (const DaySums& d : days) {
        // Two entries for the same day both add to its category.
        const qint64 i = shown.first.daysTo(d.day);
        if (i < 0 || i >= n)
            continue;
        chart.sentMB[i] += megabytes(d.tx);
        chart.receivedMB[i] += megabytes(d.rx);
    }
    if (viewFrom <= today && today <= viewTo) {
        const qint64 i = shown.first.daysTo(today);
        if (i >= 0 && i < n) {
            chart.sentMB[i] += megabytes(conTX);
            chart.receivedMB[i] += megabytes(conRX);
        }
    }
    return chart;
}

int labelStep(int viewDays, int plotWidth, int labelWidth)
{
    if (viewDays <= 1 || plotWidth <= 0 || labelWidth <= 0)
        return 1;
    const int fitting = std::max(1, plotWidth / labelWidth);
    // Rounded-up division: 31 days, a plot of 300 pixels and labels of 40 give 7 fitting labels
    // and a step of (31 + 6) / 7 = 5.
    return std::max(1, (viewDays + fitting - 1) / fitting);
}
