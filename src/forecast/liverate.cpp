/*
 * Turns the running connection's cumulative receive and send volumes into a rate: add() stores the
 * bytes gained since the previous sample as timed steps and drops steps older than the window, and
 * rate() sums the steps inside the window ending at a given time and divides by its span.
 */
#include "forecast/liverate.h"

#include <algorithm>

void LiveRate::add(qint64 ms, qint64 rx, qint64 tx)
{
    if (m_firstMs < 0) {
        m_firstMs = ms;
    } else {
        // A volume below the last one counts in full, as bytes of a new connection since zero.
        const qint64 drx = rx >= m_lastRX ? rx - m_lastRX : rx;
        const qint64 dtx = tx >= m_lastTX ? tx - m_lastTX : tx;
        m_steps.push_back({ms, drx, dtx});
    }
    m_lastRX = rx;
    m_lastTX = tx;
    while (!m_steps.empty() && m_steps.front().ms <= ms - windowMs)
        m_steps.pop_front();
}

LiveRate::Rate LiveRate::rate(qint64 ms) const
{
    if (m_firstMs < 0)
        return {};
    qint64 rx = 0;
    qint64 tx = 0;
    for (const Step& s : m_steps) {
        if (s.ms > ms - windowMs && s.ms <= ms) {
            rx += s.rx;
            tx += s.tx;
        }
    }
    // Right after the start the window is not full yet.
    const qint64 span = std::clamp<qint64>(ms - m_firstMs, 1000, windowMs);
    return {double(rx) * 1000.0 / 1024.0 / double(span), double(tx) * 1000.0 / 1024.0 / double(span)};
}
