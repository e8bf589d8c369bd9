#pragma once

// Setting the system clock, the only way the tool changes the machine.

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

enum class ClockSetResult {
    Set,       // the clock was set to the time asked for
    KeptByNtp, // automatic time synchronisation keeps the clock: nothing was set
    Refused,   // no right, the user said no, or the system failed: nothing was set
};

class ClockSetter
{
public:
    using Done = std::function<void(ClockSetResult)>;
    virtual ~ClockSetter() = default;
    // Sets the system clock to `usecSinceEpoch` (microseconds since 1970-01-01
    // 00:00 UTC) as of the moment of this call: time that passes before the
    // system applies it (the user answering the authorisation) is added.
    // `done` runs exactly once, later, on the event loop.
    virtual void setClock(qint64 usecSinceEpoch, Done done) = 0;
    // Whether automatic time synchronisation has synchronised the clock
    // (timedated's NTPSynchronized); false where that cannot be asked.
    virtual void askSynchronised(std::function<void(bool)> done) { done(false); }
};

// clock_settime(CLOCK_REALTIME); false when the kernel refuses (no right, a
// time it cannot hold).
bool setClockDirectly(qint64 usecSinceEpoch);

// Through systemd-timedated (org.freedesktop.timedate1 on `bus`, the system
// bus in the tool), so polkit may ask the user for the right:
// - NTP true: automatic time synchronisation keeps the clock, and setting it
//   would fight that service; nothing is set (KeptByNtp).
// - else SetTime(difference, relative = true, interactive = true): timedated
//   reads its clock only once the user has answered polkit, so the clock
//   ends up at the time asked for plus the time the answer took.
// Where the bus has no timedated (none activatable, no system bus at all), the
// clock is set by `direct`, its failure counting as a refusal.
class TimedatedClockSetter final : public QObject, public ClockSetter
{
    Q_OBJECT

public:
    using DirectSetter = std::function<bool(qint64 usecSinceEpoch)>;

    explicit TimedatedClockSetter(QDBusConnection bus, DirectSetter direct = setClockDirectly,
                                  QObject* parent = nullptr);

    void setClock(qint64 usecSinceEpoch, Done done) override;
    void askSynchronised(std::function<void(bool)> done) override;

    static constexpr int InteractiveTimeoutMs = 5 * 60 * 1000; // time for the user to answer polkit

private:
    void askNtpThenSet(qint64 usecSinceEpoch, qint64 askedAtBootUsec, Done done);
    void callSetTime(qint64 usecSinceEpoch, qint64 askedAtBootUsec, Done done);
    void setDirectly(qint64 usecSinceEpoch, Done done);
    void finish(Done done, ClockSetResult result);

    QDBusConnection m_bus;
    DirectSetter m_direct;
};

// The program's setter: timedated on the system bus, connected to only when
// first asked. Most runs never set the clock, and an idle tool need not hold
// a bus connection and its thread.
class SystemBusClockSetter final : public ClockSetter
{
public:
    void setClock(qint64 usecSinceEpoch, Done done) override;
    // Passed on: where NTP keeps the clock, " TIME OK !" waits for this answer.
    void askSynchronised(std::function<void(bool)> done) override;

private:
    TimedatedClockSetter& setter();

    std::unique_ptr<TimedatedClockSetter> m_setter;
};
