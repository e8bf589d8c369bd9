#include "common/clock.h"

#include <time.h>

#include <algorithm>

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::msecsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::bootMsecs() const
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

qint64 secondsBetween(const QDate& fromDate, const QTime& fromTime, const QDate& toDate, const QTime& toTime)
{
    // Wall-clock difference: a connection across a daylight-saving switch is
    // measured as the clock on the wall shows it, like the stamps stored beside it.
    const qint64 days = fromDate.daysTo(toDate);
    return days * 86400 + (toTime.msecsSinceStartOfDay() / 1000 - fromTime.msecsSinceStartOfDay() / 1000);
}

qint64 connectionSeconds(qint64 startBootMs, qint64 endBootMs, const QDate& fromDate, const QTime& fromTime,
                         const QDate& toDate, const QTime& toTime)
{
    if (startBootMs >= 0 && endBootMs >= startBootMs)
        return (endBootMs - startBootMs + 500) / 1000;
    if (!fromDate.isValid() || !fromTime.isValid() || !toDate.isValid() || !toTime.isValid())
        return 0;
    return std::max<qint64>(0, secondsBetween(fromDate, fromTime, toDate, toTime));
}
