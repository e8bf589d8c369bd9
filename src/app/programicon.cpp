#include "app/programicon.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap drawIcon(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);

    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x3A, 0x46));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.16, s * 0.16);

    // Five rising bars, green to red, like a level meter filling up.
    const QColor colours[5] = {QColor(0x00, 0xC8, 0x00), QColor(0x60, 0xD8, 0x00), QColor(0xFF, 0xE0, 0x00),
                               QColor(0xFF, 0x90, 0x00), QColor(0xF0, 0x20, 0x20)};
    const qreal margin = s * 0.14;
    const qreal gap = s * 0.04;
    const qreal barW = (s - 2 * margin - 4 * gap) / 5;
    const qreal floor = s - margin;
    const qreal maxH = s - 2 * margin;
    for (int i = 0; i < 5; ++i) {
        const qreal h = maxH * (0.3 + 0.175 * i);
        p.setBrush(colours[i]);
        p.drawRect(QRectF(margin + i * (barW + gap), floor - h, barW, h));
    }
    return pm;
}

} // namespace

// The installed theme icon; a program run from the build tree finds none and
// draws the same meter itself.
QIcon programIcon()
{
    QIcon drawn;
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        drawn.addPixmap(drawIcon(size));
    return QIcon::fromTheme(QStringLiteral("pegelwart"), drawn);
}
