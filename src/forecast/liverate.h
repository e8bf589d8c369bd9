#pragma once

// The running connection's receive and send rate, smoothed over the last
// seconds from the volumes the tick hands on.

#include <QtGlobal>

#include <deque>

class LiveRate
{
public:
    static constexpr qint64 windowMs = 5000;

    struct Rate
    {
        double rxKBs = 0.0;
        double txKBs = 0.0;
    };

    // The running connection's volumes at `ms`; a volume below the previous
    // one is a new connection, counted from zero.
    void add(qint64 ms, qint64 rx, qint64 tx);
    // Over the window that ends at `ms`; falls to zero once nothing came for a window.
    Rate rate(qint64 ms) const;

private:
    struct Step
    {
        qint64 ms;
        qint64 rx;
        qint64 tx;
    };
    std::deque<Step> m_steps;  // bytes that came since the sample before
    qint64 m_lastRX = -1;
    qint64 m_lastTX = -1;
    qint64 m_firstMs = -1;
};
