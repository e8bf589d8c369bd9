#include "timesync/timesync.h"

#include "common/clock.h"
#include "common/netsocket.h"
#include "timesync/daytimereply.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>

const Setting Key::TimeServer{QStringLiteral("TimeServer"), QString::fromLatin1(DaytimeHost), isDaytimeHost};

bool isDaytimeHost(const QString& text)
{
    // Letters, digits, dots and hyphens (a name or an IPv4 address) or colons
    // (IPv6); a name never starts with a hyphen.
    if (text.isEmpty() || text.size() > 253 || text.startsWith(QLatin1Char('-')))
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
               c == QLatin1Char(':') || c == QLatin1Char('_');
    });
}

TimeSync::TimeSync(bool& timeSyncStarted_, bool& timeSyncDone_, ClockSetter& clockSetter,
                   TimeSyncIndicator& indicator, SyncTimerFactory& timers, QString host, QObject* parent)
    : QObject(parent), timeSyncStarted(timeSyncStarted_), timeSyncDone(timeSyncDone_),
      m_clockSetter(clockSetter), m_indicator(indicator), m_host(std::move(host)),
      m_requestTimeout(timers.createTimer([this] {
          if (m_transferRunning)
              inetStateChanged(InetState::Error);
      })),
      tmrTimeSyncHolddown(timers.createTimer([this] { tmrTimeSyncHolddownTimer(); })),
      m_synchronisedPoll(timers.createTimer([this] { askSynchronised(); }))
{
    static const SystemClock systemClock;
    m_clock = &systemClock;
}

TimeSync::~TimeSync()
{
    closeTransfer();
}

void TimeSync::StartTimeSync()
{
    if (m_transferRunning || m_settingClock || tmrTimeSyncHolddown->isActive() || timeSyncDone)
        return;

    m_reply.clear();
    m_transferRunning = true;
    Inet = new StreamSocket(this);
    connect(Inet, &StreamSocket::connected, this, [this] { Inet->write(RequestLine); });
    connect(Inet, &StreamSocket::readyRead, this, &TimeSync::readReply);
    // A daytime server closes once it has sent the time; that ends the response,
    // also where our request line met a reset: what it sent is still read.
    connect(Inet, &StreamSocket::disconnected, this, [this] {
        if (m_transferRunning)
            inetStateChanged(InetState::ResponseCompleted);
    });
    connect(Inet, &StreamSocket::failed, this, [this] {
        if (m_transferRunning)
            inetStateChanged(InetState::Error);
    });
    m_requestTimeout->start(RequestTimeout, false);
    Inet->connectToHost(m_host, DaytimePort);
}

TimeSync::State TimeSync::state() const
{
    if (timeSyncDone)
        return State::Done;
    if (tmrTimeSyncHolddown->isActive())
        return State::HoldDown;
    if (m_transferRunning || m_settingClock || timeSyncStarted)
        return State::AttemptRunning;
    return State::Idle;
}

void TimeSync::readReply()
{
    if (!Inet)
        return;
    const qint64 wanted = DaytimeReplyMaxChars - m_reply.size();
    if (wanted > 0)
        m_reply += Inet->read(wanted);
    // The rest is never kept, so a server that talks on cannot fill memory.
    Inet->readAll();
}

void TimeSync::inetStateChanged(InetState state)
{
    if (state == InetState::Error) {
        transferError();
        return;
    }

    readReply();
    closeTransfer();
    const std::optional<DaytimeReading> reading = parseDaytimeReply(m_reply);
    if (!reading) {
        transferError();
        return;
    }
    // The server's local time taken as ours, without any zone conversion. A
    // time the local clock skips (the hour lost to daylight saving) is no
    // real time here.
    const QDateTime local(reading->date, reading->time);
    if (!local.isValid() || local.date() != reading->date || local.time() != reading->time ||
        local.toMSecsSinceEpoch() < 0 ||
        std::abs(local.toMSecsSinceEpoch() - m_clock->msecsSinceEpoch()) > MaxStepMs) {
        transferError();
        return;
    }
    m_settingClock = true;
    // One call sets date and time together, so the order of the two is moot.
    m_clockSetter.setClock(local.toMSecsSinceEpoch() * 1000,
                           [self = QPointer<TimeSync>(this)](ClockSetResult result) {
                               if (self)
                                   self->clockSetFinished(result);
                           });
}

void TimeSync::clockSetFinished(ClockSetResult result)
{
    m_settingClock = false;
    if (result == ClockSetResult::Refused) {
        transferError();
        return;
    }
    timeSyncDone = true;
    if (result == ClockSetResult::KeptByNtp) {
        // Kept, but not necessarily right yet: OK only once it is synchronised.
        m_synchronisedPoll->start(SynchronisedPoll, true);
        askSynchronised();
        return;
    }
    m_indicator.showTimeSync(TimeSyncIndicator::CaptionOk, TimeSyncIndicator::Background::Green);
}

// timedated does not signal NTPSynchronized when it changes: it is asked.
void TimeSync::askSynchronised()
{
    m_clockSetter.askSynchronised([self = QPointer<TimeSync>(this)](bool synchronised) {
        if (!self || !synchronised || !self->m_synchronisedPoll->isActive())
            return;
        self->m_synchronisedPoll->stop();
        self->m_indicator.showTimeSync(TimeSyncIndicator::CaptionOk, TimeSyncIndicator::Background::Green);
    });
}

void TimeSync::transferError()
{
    closeTransfer();
    tmrTimeSyncHolddown->start(HolddownInterval, true);
}

void TimeSync::tmrTimeSyncHolddownTimer()
{
    ++holddownTicks;
    if (holddownTicks % HolddownPeriods == 0) {
        tmrTimeSyncHolddown->stop();
        timeSyncStarted = false;
        holddownTicks = 0;
    }
}

void TimeSync::closeTransfer()
{
    m_transferRunning = false;
    m_requestTimeout->stop();
    if (Inet) {
        StreamSocket* socket = Inet;
        Inet = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}
