/*
 * Draws a fixed-height bar whose filled part is the share of the free volume used, coloured by the
 * last listed threshold the share has reached (red from 100 on, amber below, green if none), with
 * a black mark at each threshold. setFigures stores the figures and repaints only when they
 * change.
 */
#include "forecast/desktop/volumebar.h"

#include <QPainter>

#include <algorithm>

VolumeBar::VolumeBar(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void VolumeBar::setFigures(double share, const QList<int>& thresholds)
{
    if (share == m_share && thresholds == m_thresholds)
        return;
    m_share = share;
    m_thresholds = thresholds;
    // The share is capped at 9.99 before rounding, so the text stays at most 999 %. For example,
    // share 0.834 gives 83.4 + 0.5, which truncates to 83.
    const int percent = int(std::min(share, 9.99) * 100.0 + 0.5);
    setAccessibleDescription(QStringLiteral("%1 % des Freivolumens").arg(percent));
    update();
}

void VolumeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, QColor(0xFF, 0xFF, 0xFF));
    const double shown = std::clamp(m_share, 0.0, 1.0);
    QColor fill(0x00, 0xC0, 0x00);
    for (int t : m_thresholds)
        if (m_share * 100.0 >= t)
            fill = t >= 100 ? QColor(0xFF, 0x00, 0x00) : QColor(0xFF, 0xC0, 0x00);
    p.fillRect(QRect(r.left(), r.top(), int(r.width() * shown), r.height()), fill);
    p.setPen(Qt::black);
    for (int t : m_thresholds) {
        const int x = r.left() + int(r.width() * t / 100.0);
        p.drawLine(x, r.top(), x, r.bottom());
    }
    p.drawRect(r);
}
