#pragma once

// The router's settings, values of the program key with no field in a
// window: RouterInt, how often the router's counters are read, in seconds;
// RouterGeraet, the router metered last ("UDN@address"), which a later run
// keeps to whatever else answers the search.

#include "settings/setting.h"

namespace Key {
extern const Setting RouterInt;
extern const Setting RouterGeraet;
} // namespace Key

namespace RouterSettings {
// 2^32 bytes take 34 s at 1 Gbit/s, and a fall of a 32-bit counter is read
// as a wrap only where it implies less than 2^31 bytes: at most 15 s apart,
// a wrap at up to 1 Gbit/s is counted exactly, never hidden or taken for a restart.
inline constexpr int MinSeconds = 1;
inline constexpr int MaxSeconds = 15;
inline constexpr int DefaultSeconds = 5;
bool acceptsInterval(const QString& text);
bool acceptsDevice(const QString& text);
} // namespace RouterSettings
