#include "router/routercounters.h"

namespace {
constexpr quint64 two32 = quint64(1) << 32;
constexpr quint64 two31 = quint64(1) << 31;
} // namespace

// Adds what one counter moved; false when its fall means a new connection.
bool RouterCounters::advance(quint64 before, quint64 after, bool wide, qint64 gapMs, quint64& counter) const
{
    if (after >= before) {
        counter += after - before;
        return true;
    }
    if (!wide && before < two32 && gapMs <= WrapWindowMs && two32 - before + after < two31) {
        counter += two32 - before + after;
        return true;
    }
    return false;
}

void RouterCounters::answered(const Sample& s)
{
    m_notAnsweringSince = QDateTime();
    if (!m_have || s.wide != m_last.wide) {
        m_have = true;
        ++m_connection;
        // What the router counted before it was first seen is no traffic of this run.
        m_rx = 0;
        m_tx = 0;
        m_movedAtMs = s.atMs;
        m_movedAt = s.at;
        m_saturatedSince = QDateTime();
        m_last = s;
        return;
    }

    const qint64 gap = s.atMs - m_last.atMs;
    quint64 rx = m_rx;
    quint64 tx = m_tx;
    if (advance(m_last.rx, s.rx, s.wide, gap, rx) && advance(m_last.tx, s.tx, s.wide, gap, tx)) {
        m_rx = rx;
        m_tx = tx;
    } else {
        // Both counters of a router begin again together.
        ++m_connection;
        m_rx = s.rx;
        m_tx = s.tx;
        m_saturatedSince = QDateTime();
        m_movedAtMs = s.atMs;
        m_movedAt = s.at;
    }

    if (s.rx != m_last.rx || s.tx != m_last.tx) {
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
    if (!m_have)
        return State::NoReading;
    if (m_saturatedSince.isValid() || m_last.atMs - m_movedAtMs >= StillAfterMs)
        return State::Stuck;
    return State::Ok;
}

QDateTime RouterCounters::since() const
{
    switch (state()) {
    case State::NotAnswering:
        return m_notAnsweringSince;
    case State::Stuck:
        return m_saturatedSince.isValid() ? m_saturatedSince : m_movedAt;
    default:
        return {};
    }
}
