#pragma once

// The other PCs' rows as the server sums them, checked before they reach a
// figure. The server hands one line per PC, day, kind (logged or running) and
// line flag: the PC's identity, the day, whether it is the running
// connection, whether it was metered at the router, how many of its rows
// passed the server-side check and how many did not, and the sums of the
// rows that passed. Any text is taken as it comes: a line that breaks a rule
// is refused and its rows counted, never summed.

#include "household/householdtypes.h"

#include <QList>
#include <QStringList>

namespace OthersRows {

// What the fastest line a household could have carries in a day
// (100 Gbit/s for 24 hours): no PC's row, nor any PC's day, holds more.
inline constexpr qint64 kMaxBytesPerDay = 12'500'000'000LL * 86'400;
// A row's costs beyond this are no tariff's.
inline constexpr double kMaxCosts = 1e9;
// Longer texts are no PC's name or adapter.
inline constexpr int kMaxNameChars = 255;
inline constexpr int kMaxInterfaceChars = 1000;
// More lines than this is no household (a PC and day each): the figures are not read.
inline constexpr int kMaxLines = 20'000;
// The fields of one line, in the order the query gives them.
inline constexpr int kFields = 10;

struct Read
{
    OthersFigures figures;
    qint64 refused = 0; // rows of the other PCs not counted
    bool ok = false;    // false: the sums cannot be formed (overflow, a broken answer); figures are empty
};

// The lines of the period [periodStart, periodEnd]; a running connection counts for `today`.
Read read(const QList<QStringList>& lines, const QDate& periodStart, const QDate& periodEnd, const QDate& today);

} // namespace OthersRows
