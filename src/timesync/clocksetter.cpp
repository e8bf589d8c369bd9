/*
 * Sets the system clock through systemd-timedated on D-Bus, or with clock_settime when there is no
 * bus connection or no timedated on it. setClock reads the boot clock at the call, then asks
 * timedated's NTP property, and sends a relative SetTime only when NTP is off. askSynchronised
 * reads NTPSynchronized. Results reach their callbacks later on the event loop: from a reply
 * watcher's finished signal, or through a zero-length single-shot timer on the direct path.
 * SystemBusClockSetter opens the system bus only when it is first asked.
 */
#include "timesync/clocksetter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include <ctime>

namespace {

const QString Service = QStringLiteral("org.freedesktop.timedate1");
const QString Path = QStringLiteral("/org/freedesktop/timedate1");
const QString Interface = QStringLiteral("org.freedesktop.timedate1");

// The bus has no timedated to ask: set the clock directly instead.
bool serviceMissing(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::Disconnected:
        return true;
    default:
        break;
    }
    // Bus activation that could not start it (no systemd, unit not installed).
    const QString name = error.name();
    return name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")) ||
           name == QLatin1String("org.freedesktop.systemd1.NoSuchUnit") ||
           name == QLatin1String("org.freedesktop.systemd1.UnitMasked");
}

qint64 clockUsec(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    // Truncates to whole microseconds: for example, 5 s and 1 234 567 ns gives 5 001 234.
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

bool setClockDirectly(qint64 usecSinceEpoch)
{
    // A negative time is refused before the division below, where a negative remainder would give
    // a negative tv_nsec.
    if (usecSinceEpoch < 0)
        return false;
    timespec ts{};
    ts.tv_sec = time_t(usecSinceEpoch / 1000000);
    // For example, 5 000 250 µs gives tv_sec 5 and tv_nsec 250 000.
    ts.tv_nsec = long(usecSinceEpoch % 1000000) * 1000;
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
}

TimedatedClockSetter::TimedatedClockSetter(QDBusConnection bus, DirectSetter direct, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_direct(std::move(direct))
{
}

void TimedatedClockSetter::setClock(qint64 usecSinceEpoch, Done done)
{
    if (!m_bus.isConnected()) {
        setDirectly(usecSinceEpoch, std::move(done));
        return;
    }
    // Reading the boot clock now lets callSetTime add the time spent waiting for the NTP reply.
    // CLOCK_BOOTTIME keeps counting through suspend and does not move when the real-time clock is
    // set.
    askNtpThenSet(usecSinceEpoch, clockUsec(CLOCK_BOOTTIME), std::move(done));
}

void TimedatedClockSetter::askSynchronised(std::function<void(bool)> done)
{
    if (!m_bus.isConnected()) {
        // Deferred by a zero timer, so `done` runs later on the event loop, as it would after a
        // bus reply.
        QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << Interface << QStringLiteral("NTPSynchronized");
    // The watcher's parent is this object, so it goes with the setter if no reply arrives;
    // otherwise the handler frees it with deleteLater.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *w;
                // An error reply counts as not synchronised.
                done(!reply.isError() && reply.value().variant().toBool());
            });
}

void TimedatedClockSetter::askNtpThenSet(qint64 usecSinceEpoch, qint64 askedAtBootUsec, Done done)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        Service, Path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << Interface << QStringLiteral("NTP");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, usecSinceEpoch, askedAtBootUsec, done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *w;
                if (reply.isError()) {
                    // Only a missing timedated falls back to the direct setter; any other error is
                    // reported as Refused.
                    if (serviceMissing(reply.error()))
                        setDirectly(usecSinceEpoch, done);
                    else
                        done(ClockSetResult::Refused);
                    return;
                }
                // NTP on: the clock is left to automatic synchronisation and nothing is sent.
                if (reply.value().variant().toBool()) {
                    done(ClockSetResult::KeptByNtp);
                    return;
                }
                callSetTime(usecSinceEpoch, askedAtBootUsec, done);
            });
}

void TimedatedClockSetter::callSetTime(qint64 usecSinceEpoch, qint64 askedAtBootUsec, Done done)
{
    // The difference to the clock as it is now, with the time since the call
    // added; timedated adds it to its clock when the user has answered.
    const qint64 target = usecSinceEpoch + (clockUsec(CLOCK_BOOTTIME) - askedAtBootUsec);
    // Example: asked for T at boot time 100 s, with the boot clock now at 102 s and the real clock
    // at R, the target is T + 2 s and the difference is T + 2 s − R, in microseconds.
    const qint64 difference = target - clockUsec(CLOCK_REALTIME);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("SetTime"));
    call << difference << true << true;
    call.setInteractiveAuthorizationAllowed(true);
    // The long timeout gives the user time to answer the polkit prompt before the call fails and
    // counts as Refused.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, InteractiveTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<> reply = *w;
                if (!reply.isError())
                    done(ClockSetResult::Set);
                // Switched on between the two calls.
                else if (reply.error().name() ==
                         QLatin1String("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"))
                    done(ClockSetResult::KeptByNtp);
                else
                    done(ClockSetResult::Refused);
            });
}

void TimedatedClockSetter::setDirectly(qint64 usecSinceEpoch, Done done)
{
    // Set at once, while the time asked for is still the time; report later,
    // as the bus would.
    const ClockSetResult result =
        m_direct && m_direct(usecSinceEpoch) ? ClockSetResult::Set : ClockSetResult::Refused;
    finish(std::move(done), result);
}

void TimedatedClockSetter::finish(Done done, ClockSetResult result)
{
    // `done` is moved into the lambda and runs once, after the current call has returned.
    QTimer::singleShot(0, this, [done = std::move(done), result] { done(result); });
}

TimedatedClockSetter& SystemBusClockSetter::setter()
{
    // The first setClock or askSynchronised makes the connection; later calls reuse this setter.
    if (!m_setter)
        m_setter = std::make_unique<TimedatedClockSetter>(QDBusConnection::systemBus());
    return *m_setter;
}

void SystemBusClockSetter::setClock(qint64 usecSinceEpoch, Done done)
{
    setter().setClock(usecSinceEpoch, std::move(done));
}

void SystemBusClockSetter::askSynchronised(std::function<void(bool)> done)
{
    setter().askSynchronised(std::move(done));
}
