#pragma once

#include <QDateTime>

// The wall clock, local time. Tests script it; the tool asks the system.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // The same instant without the local-time conversion, which costs a
    // time-zone lookup: cheap enough to ask on every tick.
    virtual qint64 msecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }

    // Milliseconds of a clock that only runs forward and counts suspend
    // (CLOCK_BOOTTIME): the time that really passed, whatever the wall clock
    // does meanwhile (summer time, a clock set by hand or synchronised).
    virtual qint64 bootMsecs() const = 0;

    QDate today() const { return now().date(); }
    // Whole seconds, so stamps written as hh:mm:ss compare with what was measured.
    QTime timeOfDay() const
    {
        const QTime t = now().time();
        return QTime(t.hour(), t.minute(), t.second());
    }
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 msecsSinceEpoch() const override;
    qint64 bootMsecs() const override;
};

// Whole seconds from one local date and time to another; negative when the
// second lies before the first (a clock set back during a connection).
qint64 secondsBetween(const QDate& fromDate, const QTime& fromTime, const QDate& toDate, const QTime& toTime);

// A connection's Dauer: the whole seconds of the boot clock between its start
// and end where both are known, else the wall clock's difference; never negative.
qint64 connectionSeconds(qint64 startBootMs, qint64 endBootMs, const QDate& fromDate, const QTime& fromTime,
                         const QDate& toDate, const QTime& toTime);
