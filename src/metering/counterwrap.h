#pragma once

// Whether a counter that reads lower than before wrapped at 32 bits or was
// reset. A driver that counts in 32 bits wraps from just below 2^32 to a
// small number; a reset (an interface re-created, a driver reloaded) can look
// the same when the counter stood between 2 and 4 GiB. The wrap is believed
// only where the bytes it implies could have crossed the link in the time
// between the two readings.

#include <QtGlobal>

#include <optional>

// The link speed assumed where the adapter reports none (or more than its
// 32-bit field holds): faster than any line such a tool meters.
inline constexpr quint64 unknownLinkBitsPerSecond = 10'000'000'000ULL;

// Whether a fall from `before` to `after` has the shape of a 32-bit wrap: a
// counter below 2^32 that would have advanced by less than half its range.
bool fallsLikeA32BitWrap(qint64 before, qint64 after);

// The bytes a fall from `before` to `after` advanced when it is a wrap at
// 2^32 (2^32 - before + after): it has the shape of one and those bytes fit
// the interval at the link's speed. Else nothing: the fall is a reset.
// `elapsedMs` is the time between the readings; `linkBitsPerSecond` the
// adapter's dwSpeed, 0 when unknown.
std::optional<qint64> counterWrapAdvance(qint64 before, qint64 after, qint64 elapsedMs, quint64 linkBitsPerSecond);
