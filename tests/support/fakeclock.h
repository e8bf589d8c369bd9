#pragma once

#include "common/clock.h"

#include <algorithm>

// A clock the test sets and moves. Time that passes moves the wall clock and
// the boot clock together; jumpTo moves the wall clock alone, as a clock set
// by hand, a synchronisation or a summer-time change does.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 17), QTime(12, 0, 0))) : m_now(start) {}
    QDateTime now() const override { return m_now; }
    qint64 bootMsecs() const override { return m_bootMs; }
    // Time passes up to `t`; a `t` before now only moves the wall clock.
    void set(const QDateTime& t)
    {
        m_bootMs += std::max<qint64>(0, m_now.msecsTo(t));
        m_now = t;
    }
    void jumpTo(const QDateTime& t) { m_now = t; }
    void advanceSecs(qint64 s) { advanceMSecs(s * 1000); }
    void advanceMSecs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_bootMs += ms;
    }

private:
    QDateTime m_now;
    qint64 m_bootMs = 1'000'000;
};
