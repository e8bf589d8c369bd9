/*
 * Converts the viewer window's place between a QRect and its stored "x,y,w,h" text. The setting
 * ConDataPlace takes only texts that isPlace accepts.
 */
#include "viewer/viewerplace.h"

#include <QStringList>

namespace {

bool isPlace(const QString& text)
{
    // An empty text stands for no stored place yet, so it is accepted.
    return text.isEmpty() || viewerPlace(text).has_value();
}

} // namespace

const Setting Key::ConDataPlace{QStringLiteral("ConDataPlace"), QString(), isPlace, Setting::OwnSave};

std::optional<QRect> viewerPlace(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    int n[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // Negative x and y pass, since a window may sit left of or above the screen's origin; a width
    // or height of 0 or less does not.
    if (n[2] <= 0 || n[3] <= 0)
        return std::nullopt;
    return QRect(n[0], n[1], n[2], n[3]);
}

QString viewerPlaceText(const QRect& place)
{
    return QStringLiteral("%1,%2,%3,%4").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height());
}
