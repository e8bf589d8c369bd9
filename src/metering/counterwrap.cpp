#include "metering/counterwrap.h"

#include <algorithm>

namespace {

constexpr qint64 two32 = qint64(1) << 32;
// dwSpeed saturates here: the link is at least that fast, how much faster is unknown.
constexpr quint64 saturatedSpeed = 0xFFFFFFFFULL;

} // namespace

bool fallsLikeA32BitWrap(qint64 before, qint64 after)
{
    return before >= 0 && after >= 0 && before < two32 && after < before && two32 - before + after < two32 / 2;
}

std::optional<qint64> counterWrapAdvance(qint64 before, qint64 after, qint64 elapsedMs, quint64 linkBitsPerSecond)
{
    if (!fallsLikeA32BitWrap(before, after))
        return std::nullopt;
    const qint64 advance = two32 - before + after;
    const quint64 speed =
        linkBitsPerSecond == 0 || linkBitsPerSecond >= saturatedSpeed ? unknownLinkBitsPerSecond : linkBitsPerSecond;
    // A few frames more, for counters that the driver updates a little late.
    const long double seconds = static_cast<long double>(std::max<qint64>(elapsedMs, 0)) / 1000.0L;
    const long double fits = static_cast<long double>(speed) / 8.0L * seconds + 64.0L * 1024.0L;
    if (static_cast<long double>(advance) > fits)
        return std::nullopt;
    return advance;
}
