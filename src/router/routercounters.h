#pragma once

// The line's byte counters as a router reports them, turned into counters
// that only grow during one connection of the line and start again with the
// next one. Pure: the times come in with each answer, so every rule can be
// tested on its own.
//
// - The standard counters (GetTotalBytesReceived/-Sent) are 32 bit: a value
//   above 2^32 - 1 is refused. The 64-bit ones are taken up to 2^63 - 1, the
//   largest byte count a figure of this program holds. A refused answer counts
//   as no reading: the counters stay, and the state says why.
// - An advance is bounded by what the line can carry in the time since the
//   last reading: twice the link's speed the router reports (its rounding and
//   bursts), else a ceiling of 10 Gbit/s, over that time plus ReadingSlackMs
//   (a reading's time is when its answer came, up to a request time-out after
//   the router took it). A larger advance is no traffic but a new baseline,
//   and the state says so for NoticeMs.
// - An answer more than MaxGapMs after the last one (the longest poll
//   interval with one poll lost) is a new baseline too: what the router
//   counted in the gap may be anybody's. So is the first answer after
//   rebase() (the router was not metered since its last reading).
// - A fall from just below 2^32 to a small number, seen within WrapWindowMs
//   of the previous answer, is a wrap and counts exactly 2^32 - before + after.
// - Any other fall (and a fall after a longer silence, where a wrap cannot be
//   told from a restart) is a new connection: the router restarted or
//   reconnected to the provider, and its counters began again. It counts from
//   the router's zero, like a re-created interface, where the last answer is
//   no more than MaxGapMs ago and the line could have carried that much since;
//   else from that answer, as a new baseline.
// - A counter that stays at 2^32 - 1 or 2^31 - 1 (routers that saturate
//   instead of wrapping), or counters that do not move at all for StillAfter
//   while the router answers, are stuck: reported, never read as "no traffic".
// - A connection whose beginning was not seen (the first answer of a run, or
//   of another router) counts from that answer.

#include <QDateTime>

#include <chrono>
#include <limits>

class RouterCounters
{
public:
    // 2^32 bytes take 34 s at 1 Gbit/s: a fall within this window can only be a wrap.
    static constexpr qint64 WrapWindowMs = 30000;
    // Twice the longest poll interval: one lost poll is no gap.
    static constexpr qint64 MaxGapMs = 30000;
    static constexpr qint64 ReadingSlackMs = 5000;
    static constexpr quint64 CeilingBitsPerSecond = 10'000'000'000ull;
    static constexpr qint64 NoticeMs = 15 * 60 * 1000;
    static constexpr qint64 StillAfterMs = 15 * 60 * 1000;
    static constexpr quint64 Saturated32 = 0xFFFFFFFFu;
    static constexpr quint64 Saturated31 = 0x7FFFFFFFu;
    static constexpr quint64 Max64 = quint64(std::numeric_limits<qint64>::max());

    enum class State {
        NoReading,
        Ok,
        // Answering and counted, but a reading was taken as a new baseline
        // instead of traffic within the last NoticeMs (rebaseReason()).
        Rebased,
        NotAnswering,
        // The last answer held a value its counter cannot have: frozen.
        Impossible,
        Stuck,
    };
    enum class RebaseReason { None, TooFast, Gap };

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
    // The next answer is a new baseline of the same connection: nothing the
    // router counted since the last reading is taken as traffic.
    void rebase() { m_rebasePending = m_have; }
    // A poll without an answer (time-out, refused, malformed).
    void failed(const QDateTime& at);
    // The link's speed in bit/s as the router reports it; 0: not known (the ceiling holds).
    void setLineRate(quint64 downBitsPerSecond, quint64 upBitsPerSecond);

    State state() const;
    bool hasReading() const { return m_have; }
    // Since when the router has not answered, its counters have been stuck or
    // impossible, or when the last reading was taken as a new baseline.
    QDateTime since() const;
    RebaseReason rebaseReason() const { return m_rebaseReason; }
    // The connection's counters, wraps counted.
    quint64 rx() const { return m_rx; }
    quint64 tx() const { return m_tx; }
    // Counts the connections of the line seen in this run, from 1.
    quint32 connection() const { return m_connection; }
    const Sample& last() const { return m_last; }
    bool saturated() const { return m_saturatedSince.isValid(); }
    // The most bytes one direction can carry in `gapMs`.
    quint64 mostBytes(qint64 gapMs, bool down) const;

private:
    static bool isSaturated(quint64 v) { return v == Saturated32 || v == Saturated31; }
    enum class Step { Counted, Fell, TooFast };
    Step advance(quint64 before, quint64 after, bool wide, qint64 gapMs, bool down, quint64& counter) const;
    void baseline(const Sample& s, RebaseReason reason);
    void moved(const Sample& s);

    bool m_have = false;
    bool m_rebasePending = false;
    Sample m_last;
    quint64 m_rx = 0;
    quint64 m_tx = 0;
    quint32 m_connection = 0;
    quint64 m_downBps = 0;
    quint64 m_upBps = 0;
    QDateTime m_notAnsweringSince;
    QDateTime m_impossibleSince;
    QDateTime m_saturatedSince;
    qint64 m_movedAtMs = 0;
    QDateTime m_movedAt;
    RebaseReason m_rebaseReason = RebaseReason::None;
    qint64 m_rebasedAtMs = 0;
    QDateTime m_rebasedAt;
};
