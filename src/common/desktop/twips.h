#pragma once

// The windows were drawn in twips; 15 twips make one pixel. Places and sizes
// stay in the twips they were drawn in, so they can be read against the design.

#include <QRect>

constexpr int tw(int twips)
{
    return twips / 15;
}

constexpr int twipsOf(int pixels)
{
    return pixels * 15;
}

inline QRect twRect(int left, int top, int width, int height)
{
    return QRect(tw(left), tw(top), tw(width), tw(height));
}
