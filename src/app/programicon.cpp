#include "app/programicon.h"

#include <algorithm>

#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QPixmap>

namespace {

void drawIcon(QPainter& p, const QRect& rect)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = std::min(rect.width(), rect.height());
    p.translate(rect.x() + (rect.width() - s) / 2, rect.y() + (rect.height() - s) / 2);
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
    p.restore();
}

// Drawn at the size asked for, whenever asked: a set of ready pixmaps would
// stay in memory for the whole run for the few times they are needed.
class MeterIconEngine final : public QIconEngine
{
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        drawIcon(*painter, rect);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(), size), mode, state);
        return pm;
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int size : {16, 22, 24, 32, 48, 64, 128})
            sizes.append(QSize(size, size));
        return sizes;
    }
    QIconEngine* clone() const override { return new MeterIconEngine; }
    QString key() const override { return QStringLiteral("pegelwart-meter"); }
};

} // namespace

// The installed theme icon; a program run from the build tree finds none and
// draws the same meter itself.
QIcon programIcon()
{
    return QIcon::fromTheme(QStringLiteral("pegelwart"), QIcon(new MeterIconEngine));
}
