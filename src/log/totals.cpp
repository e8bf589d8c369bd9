#include "log/totals.h"

#include "common/textforms.h"

#include <algorithm>

namespace {

// The first day of the period that begins in the given month: day d, or the
// month's last day when it has fewer days.
QDate periodStartIn(int year, int month, int billingDay)
{
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(billingDay, first.daysInMonth()));
}

} // namespace

BillingPeriod billingPeriodFor(const QDate& today, int billingDay)
{
    billingDay = std::clamp(billingDay, 1, 31);
    QDate start = periodStartIn(today.year(), today.month(), billingDay);
    if (today < start) {
        const QDate previous = QDate(today.year(), today.month(), 1).addMonths(-1);
        start = periodStartIn(previous.year(), previous.month(), billingDay);
    }
    // Ends the day before the next period starts, so the periods tile the calendar.
    const QDate next = QDate(start.year(), start.month(), 1).addMonths(1);
    return {start, periodStartIn(next.year(), next.month(), billingDay).addDays(-1)};
}

Status LoadDayTotals(const LogDatabase& log, const QDate& today, LogTotals& day)
{
    const Result<LogTotals> sum = log.sum(LogFilter::day(today));
    if (!sum)
        return Failure{sum.reason()};
    day = *sum;
    return {};
}

Status LoadPeriodTotals(const LogDatabase& log, const QDate& today, const QString& abTag, LogTotals& mon,
                        BillingPeriod& period)
{
    period = billingPeriodFor(today, TextForms::parseBillingDay(abTag).value_or(1));
    const Result<LogTotals> sum = log.sumRange(period.periodStart, period.periodEnd);
    if (!sum)
        return Failure{sum.reason()};
    mon = *sum;
    return {};
}
