#include "router/routercounters.h"

#include <algorithm>

namespace {
constexpr quint64 two32 = quint64(1) << 32;
constexpr quint64 two31 = quint64(1) << 31;
// What a router may say its link carries; anything else is no speed at all.
constexpr quint64 slowestLink = 1000;
constexpr quint64 fastestLink = 1'000'000'000'000ull;

quint64 saturatingAdd(quint64 a, quint64 b)
{
    return a > RouterCounters::Max64 - std::min(b, RouterCounters::Max64) ? RouterCounters::Max64 : a + b;
}
} // namespace

void RouterCounters::setLineRate(quint64 downBitsPerSecond, quint64 upBitsPerSecond)
{
    const auto usable = [](quint64 bps) { return bps >= slowestLink && bps <= fastestLink ? bps : 0; };
    m_downBps = usable(downBitsPerSecond);
    m_upBps = usable(upBitsPerSecond);
}

quint64 RouterCounters::mostBytes(qint64 gapMs, bool down) const
{
    const quint64 known = down ? m_downBps : m_upBps;
    const quint64 bytesPerSecond = (known ? 2 * known : CeilingBitsPerSecond) / 8;
    const quint64 ms = quint64(std::max<qint64>(0, gapMs)) + ReadingSlackMs;
    if (ms > Max64 / bytesPerSecond)
        return Max64;
    return bytesPerSecond * ms / 1000;
}

// Adds what one counter moved, unless it fell (a new connection) or moved
// more than the line can carry.
RouterCounters::Step RouterCounters::advance(quint64 before, quint64 after, bool wide, qint64 gapMs, bool down,
                                             quint64& counter) const
{
    quint64 moved = 0;
    if (after >= before)
        moved = after - before;
    else if (!wide && gapMs <= WrapWindowMs && two32 - before + after < two31)
        moved = two32 - before + after;
    else
        return Step::Fell;
    if (moved > mostBytes(gapMs, down))
        return Step::TooFast;
    counter = saturatingAdd(counter, moved);
    return Step::Counted;
}

// The counters go on from `s` without taking what they moved since the last answer.
void RouterCounters::baseline(const Sample& s, RebaseReason reason)
{
    if (reason == RebaseReason::None)
        return;
    m_rebaseReason = reason;
    m_rebasedAtMs = s.atMs;
    m_rebasedAt = s.at;
}

void RouterCounters::answered(const Sample& s)
{
    m_notAnsweringSince = QDateTime();
    // A value its counter cannot hold is no reading: nothing of it reaches a figure.
    const quint64 top = s.wide ? Max64 : Saturated32;
    if (s.rx > top || s.tx > top) {
        if (!m_impossibleSince.isValid())
            m_impossibleSince = s.at;
        return;
    }
    m_impossibleSince = QDateTime();

    if (!m_have || s.wide != m_last.wide) {
        m_have = true;
        m_rebasePending = false;
        ++m_connection;
        // What the router counted before it was first seen is no traffic of this run.
        m_rx = 0;
        m_tx = 0;
        m_movedAtMs = s.atMs;
        m_movedAt = s.at;
        m_saturatedSince = QDateTime();
        m_rebaseReason = RebaseReason::None;
        m_last = s;
        return;
    }

    const qint64 gap = s.atMs - m_last.atMs;
    const bool moves = s.rx != m_last.rx || s.tx != m_last.tx;
    quint64 rx = m_rx;
    quint64 tx = m_tx;
    const Step r = advance(m_last.rx, s.rx, s.wide, gap, true, rx);
    const Step t = advance(m_last.tx, s.tx, s.wide, gap, false, tx);
    if (m_rebasePending) {
        // Not metered since the last answer: its traffic was counted elsewhere, or by nobody.
        m_rebasePending = false;
    } else if (r == Step::Fell || t == Step::Fell) {
        // Both counters of a router begin again together, from its zero where
        // the line could have carried that much since the last answer, which
        // was no longer ago than a poll allows.
        ++m_connection;
        const bool inTime = gap <= MaxGapMs;
        const bool fromZero = inTime && s.rx <= mostBytes(gap, true) && s.tx <= mostBytes(gap, false);
        m_rx = fromZero ? s.rx : 0;
        m_tx = fromZero ? s.tx : 0;
        if (!fromZero)
            baseline(s, inTime ? RebaseReason::TooFast : RebaseReason::Gap);
        m_saturatedSince = QDateTime();
        m_movedAtMs = s.atMs;
        m_movedAt = s.at;
    } else if (gap > MaxGapMs) {
        baseline(s, moves ? RebaseReason::Gap : RebaseReason::None);
    } else if (r == Step::TooFast || t == Step::TooFast) {
        baseline(s, RebaseReason::TooFast);
    } else {
        m_rx = rx;
        m_tx = tx;
    }

    if (moves) {
        m_movedAtMs = s.atMs;
        m_movedAt = s.at;
    }
    const bool stays = (isSaturated(s.rx) && s.rx == m_last.rx) || (isSaturated(s.tx) && s.tx == m_last.tx);
    if (!stays)
        m_saturatedSince = QDateTime();
    else if (!m_saturatedSince.isValid())
        m_saturatedSince = m_last.at;
    m_last = s;
}

void RouterCounters::failed(const QDateTime& at)
{
    if (!m_notAnsweringSince.isValid())
        m_notAnsweringSince = at;
}

RouterCounters::State RouterCounters::state() const
{
    if (m_notAnsweringSince.isValid())
        return State::NotAnswering;
    if (m_impossibleSince.isValid())
        return State::Impossible;
    if (!m_have)
        return State::NoReading;
    if (m_saturatedSince.isValid() || m_last.atMs - m_movedAtMs >= StillAfterMs)
        return State::Stuck;
    if (m_rebaseReason != RebaseReason::None && m_last.atMs - m_rebasedAtMs < NoticeMs)
        return State::Rebased;
    return State::Ok;
}

QDateTime RouterCounters::since() const
{
    switch (state()) {
    case State::NotAnswering:
        return m_notAnsweringSince;
    case State::Impossible:
        return m_impossibleSince;
    case State::Stuck:
        return m_saturatedSince.isValid() ? m_saturatedSince : m_movedAt;
    case State::Rebased:
        return m_rebasedAt;
    default:
        return {};
    }
}
