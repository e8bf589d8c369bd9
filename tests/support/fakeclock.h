#pragma once

#include "common/clock.h"

#include <algorithm>

// A clock the test sets and moves. Time that passes moves the wall clock and
// the boot clock together; jumpTo moves the wall clock alone, as a clock set
// by hand, a synchronisation or a summer-time change does.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 17), QTime(12, 0, 0)))
        : m_now(start), m_ms(start.toMSecsSinceEpoch())
    {
    }
    QDateTime now() const override { return m_now; }
    // Worked out when the clock moves, so that asking it costs no time-zone
    // lookup, as the system's clock does not.
    qint64 msecsSinceEpoch() const override { return m_ms; }
    qint64 bootMsecs() const override { return m_bootMs; }
    // Time passes up to `t`; a `t` before now only moves the wall clock.
    void set(const QDateTime& t)
    {
        m_bootMs += std::max<qint64>(0, m_now.msecsTo(t));
        m_now = t;
        m_ms = t.toMSecsSinceEpoch();
    }
    void jumpTo(const QDateTime& t)
    {
        m_now = t;
        m_ms = t.toMSecsSinceEpoch();
    }
    void advanceSecs(qint64 s) { advanceMSecs(s * 1000); }
    void advanceMSecs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_ms = m_now.toMSecsSinceEpoch();
        m_bootMs += ms;
    }

private:
    QDateTime m_now;
    qint64 m_ms;
    qint64 m_bootMs = 1'000'000;
};
