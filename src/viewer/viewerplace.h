#pragma once

// Where the viewer window was left, kept in the program key with the viewer's
// other settings, so it opens there again at the next start.

#include "settings/setting.h"

#include <QRect>
#include <QString>

#include <optional>

namespace Key {
// "left,top,width,height" in pixels; empty until the viewer was first closed
// (it then opens centred over the main window). Written when it closes.
extern const Setting ConDataPlace;
} // namespace Key

// The stored text's place; nothing for an empty or unreadable text or a size of 0.
std::optional<QRect> viewerPlace(const QString& text);
QString viewerPlaceText(const QRect& place);
