#pragma once

// The line's byte counters as a router reports them, turned into counters
// that only grow during one connection of the line and start again with the
// next one. Pure: the times come in with each answer, so every rule can be
// tested on its own.
//
// - The standard counters are 32 bit: a fall from just below 2^32 to a small
//   number, seen within WrapWindow of the previous answer, is a wrap and counts
//   exactly 2^32 - before + after.
// - Any other fall (and a fall after a longer silence, where a wrap cannot be
//   told from a restart) is a new connection: the router restarted or
//   reconnected to the provider, and its counters began again.
// - A counter that stays at 2^32 - 1 or 2^31 - 1 (routers that saturate
//   instead of wrapping), or counters that do not move at all for StillAfter
//   while the router answers, are stuck: reported, never read as "no traffic".
// - A connection whose beginning was not seen (the first answer of a run, or
//   of another router) counts from that answer; one that began with a fall of
//   the counters counts from the router's zero, like a re-created interface.

#include <QDateTime>

#include <chrono>

class RouterCounters
{
public:
    // 2^32 bytes take 34 s at 1 Gbit/s: a fall within this window can only be a wrap.
    static constexpr qint64 WrapWindowMs = 30000;
    static constexpr qint64 StillAfterMs = 15 * 60 * 1000;
    static constexpr quint64 Saturated32 = 0xFFFFFFFFu;
    static constexpr quint64 Saturated31 = 0x7FFFFFFFu;

    enum class State { NoReading, Ok, NotAnswering, Stuck };

    struct Sample
    {
        quint64 rx = 0;
        quint64 tx = 0;
        bool wide = false;  // 64-bit counters: they never wrap
        qint64 atMs = 0;    // monotonic
        QDateTime at;       // wall clock (UTC from the client), for the texts
    };

    // One answer of the router.
    void answered(const Sample& sample);
    // The next answer begins a new connection (another router, other counters).
    void restart() { m_have = false; }
    // A poll without an answer (time-out, refused, malformed).
    void failed(const QDateTime& at);

    State state() const;
    bool hasReading() const { return m_have; }
    // Since when the router has not answered, or its counters have been stuck.
    QDateTime since() const;
    // The connection's counters, wraps counted.
    quint64 rx() const { return m_rx; }
    quint64 tx() const { return m_tx; }
    // Counts the connections of the line seen in this run, from 1.
    quint32 connection() const { return m_connection; }
    const Sample& last() const { return m_last; }
    bool saturated() const { return m_saturatedSince.isValid(); }

private:
    static bool isSaturated(quint64 v) { return v == Saturated32 || v == Saturated31; }
    bool advance(quint64 before, quint64 after, bool wide, qint64 gapMs, quint64& counter) const;

    bool m_have = false;
    Sample m_last;
    quint64 m_rx = 0;
    quint64 m_tx = 0;
    quint32 m_connection = 0;
    QDateTime m_notAnsweringSince;
    QDateTime m_saturatedSince;
    qint64 m_movedAtMs = 0;
    QDateTime m_movedAt;
};
