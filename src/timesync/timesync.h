#pragma once

// Sets the PC clock once per run from a daytime service (RFC 867): connect
// to the daytime host on port 13, send an HTTP GET line (the service ignores
// it), read what it sends until it closes, at most 26 characters, and set the
// clock to that local date and time. A failure of any kind (no connection,
// 10 seconds without the whole reply, a reply that is no real date and time,
// the system refusing to set its clock) holds further attempts down for ten
// ticks of a one-minute timer; no message is shown.
//
// The two flags live in the metering state: the metering tick sets
// timeSyncStarted just before it calls StartTimeSync (only while the option is
// ticked, neither flag is set, on a tick that refreshes the display). This
// object clears timeSyncStarted when a hold-down runs out and sets
// timeSyncDone once the clock is set; nothing clears timeSyncDone in a run.
//
// Where automatic time synchronisation keeps the clock, nothing is set and
// the attempt is done; " TIME OK !" is said once that service reports the
// clock synchronised, asked at once and then every minute until it is.
// A reply that would move the clock by more than a day is refused as a
// transfer error: it comes over plain TCP from the network.

#include "settings/setting.h"
#include "timesync/clocksetter.h"
#include "timesync/synctimer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class Clock;
class StreamSocket;

// The daytime server asked on TCP port 13, whose reply reads "dd Mon yyyy
// hh:mm:ss": the program key's TimeServer, read at start, this by default.
inline constexpr char DaytimeHost[] = "daytime.pegelwart.de";
inline constexpr quint16 DaytimePort = 13;

namespace Key {
extern const Setting TimeServer;
} // namespace Key

// A host name or an IP address, as TimeServer may hold it.
bool isDaytimeHost(const QString& text);

// lblTimeSync of the main window, which starts as "TIMESYNC" black on red
// and keeps its look while hidden.
class TimeSyncIndicator
{
public:
    enum class Background {
        Red,   // (255, 0, 0)
        Green, // (0, 255, 0)
    };
    static inline const QString CaptionPending = QStringLiteral("TIMESYNC");
    static inline const QString CaptionOk = QStringLiteral(" TIME OK !");

    virtual ~TimeSyncIndicator() = default;
    virtual void showTimeSync(const QString& caption, Background background) = 0;
};

class TimeSync final : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, AttemptRunning, HoldDown, Done };

    static constexpr std::chrono::milliseconds RequestTimeout{10000};
    static constexpr std::chrono::milliseconds HolddownInterval{60000};
    static constexpr int HolddownPeriods = 10;
    static inline const QByteArray RequestLine = QByteArrayLiteral("GET / HTTP/1.0\r\n\r\n");
    static constexpr qint64 MaxStepMs = 24LL * 3600 * 1000; // the most a reply may move the clock
    static constexpr std::chrono::milliseconds SynchronisedPoll{60000};

    // `host` is the daytime host until setHost names another.
    TimeSync(bool& timeSyncStarted, bool& timeSyncDone, ClockSetter& clockSetter,
             TimeSyncIndicator& indicator, SyncTimerFactory& timers,
             QString host = QString::fromLatin1(DaytimeHost), QObject* parent = nullptr);
    ~TimeSync() override;

    // Starts one attempt without waiting for it. A call while an attempt is
    // running or held down, or once the clock is set, does nothing.
    void StartTimeSync();

    State state() const;
    // The daytime host of the attempts from now on.
    void setHost(const QString& host) { m_host = host; }
    // The wall clock a reply is checked against; the system's unless a test sets one.
    void setClock(const Clock& clock) { m_clock = &clock; }

private:
    enum class InetState { ResponseCompleted, Error };

    void inetStateChanged(InetState state);
    void tmrTimeSyncHolddownTimer();
    void readReply();
    void transferError();
    void clockSetFinished(ClockSetResult result);
    void closeTransfer();
    void askSynchronised();

    bool& timeSyncStarted;
    bool& timeSyncDone;
    ClockSetter& m_clockSetter;
    TimeSyncIndicator& m_indicator;
    QString m_host;

    QPointer<StreamSocket> Inet; // one per attempt
    QByteArray m_reply;        // the first characters received, at most 26
    bool m_transferRunning = false;
    bool m_settingClock = false;
    std::unique_ptr<SyncTimer> m_requestTimeout;
    std::unique_ptr<SyncTimer> tmrTimeSyncHolddown;
    std::unique_ptr<SyncTimer> m_synchronisedPoll; // while NTP keeps a clock not yet synchronised
    const Clock* m_clock;
    qint16 holddownTicks = 0; // ticks of tmrTimeSyncHolddown since the last release
};
