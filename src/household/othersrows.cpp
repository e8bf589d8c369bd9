/*
 * Checks the server's summed lines for the other PCs and turns them into period and day figures,
 * in two passes. The first pass parses and bounds each line's fields, counts the rows of refused
 * lines and totals each PC's logged bytes per day. The second pass refuses every logged line of a
 * PC-day over the daily bound, then sums the rest with overflow checks.
 */
#include "household/othersrows.h"

#include <QUuid>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace OthersRows {

namespace {

// A whole number as PostgreSQL writes one: digits, an optional minus; nothing beyond qint64.
std::optional<qint64> whole(const QString& text)
{
    // Twenty characters hold the longest qint64, "-9223372036854775808"; longer text is refused
    // before it is converted.
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> real(const QString& text)
{
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    bool ok = false;
    const double d = text.toDouble(&ok);
    // Infinity and NaN parse as doubles but are refused here, so every cost that is taken is
    // finite.
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

std::optional<bool> flag(const QString& text)
{
    // PostgreSQL writes a boolean as "t" or "f"; any other text, a null field included, is no
    // flag.
    if (text == QLatin1String("t"))
        return true;
    if (text == QLatin1String("f"))
        return false;
    return std::nullopt;
}

bool add(qint64& sum, qint64 value)
{
    // Adds value into sum in place and is false when the result leaves qint64; every caller then
    // returns at once, so the wrapped sum is never used.
    return !__builtin_add_overflow(sum, value, &sum);
}

struct Line
{
    QString pc;
    QDate day;
    bool running = false;
    bool line = false;
    qint64 rows = 0;
    qint64 rx = 0, tx = 0, vol = 0;
    double costs = 0.0;
};

bool withinBytes(qint64 n)
{
    return n >= 0 && n <= kMaxBytesPerDay;
}

} // namespace

Read read(const QList<QStringList>& lines, const QDate& periodStart, const QDate& periodEnd, const QDate& today)
{
    Read out;
    out.figures.periodStart = periodStart;
    out.figures.periodEnd = periodEnd;
    // Too many lines or an invalid date leave ok false and the figures empty.
    if (lines.size() > kMaxLines || !periodStart.isValid() || !periodEnd.isValid() || !today.isValid())
        return out;
    // A PC whose clock runs a little ahead may log tomorrow's first minutes.
    const QDate lastDay = qMin(periodEnd, today.addDays(1));

    std::vector<Line> taken;
    taken.reserve(size_t(lines.size()));
    // Each PC's logged bytes per day, over its lines of that day.
    std::map<std::pair<QString, QDate>, qint64> perDay;
    qint64 refused = 0;
    for (const QStringList& f : lines) {
        if (f.size() != kFields)
            return out;
        const auto passed = whole(f[4]);
        const auto failed = whole(f[5]);
        // Each count is capped at 2^40, so a single line cannot overflow refused on its own.
        if (!passed || !failed || *passed < 0 || *failed < 0 || *passed > (qint64(1) << 40) || *failed > (qint64(1) << 40))
            return out;
        if (!add(refused, *failed))
            return out;
        // A PC whose rows all failed the server's check counts no figure, nor as a PC.
        if (*passed == 0)
            continue;
        Line l;
        l.rows = *passed;
        const QUuid pc(f[0]);
        const auto running = flag(f[2]);
        const auto line = flag(f[3]);
        const auto rx = whole(f[6]);
        const auto tx = whole(f[7]);
        const auto vol = whole(f[8]);
        const auto costs = real(f[9]);
        // A null day field gives an invalid date, and only a running line may come without a day.
        const QDate day = f[1].isNull() ? QDate() : QDate::fromString(f[1], Qt::ISODate);
        bool sound = !pc.isNull() && running && line && rx && tx && vol && costs && withinBytes(*rx)
                     && withinBytes(*tx) && withinBytes(*vol) && *costs >= 0.0 && *costs <= kMaxCosts;
        // With today the 5th and periodEnd the 30th, lastDay is the 6th. A running line needs
        // either no day or one in [periodStart, lastDay]; a logged line needs a valid day in that
        // range.
        if (sound && *running)
            sound = f[1].isNull() || (day.isValid() && day >= periodStart && day <= lastDay);
        else if (sound)
            sound = day.isValid() && day >= periodStart && day <= lastDay;
        if (!sound) {
            if (!add(refused, *passed))
                return out;
            continue;
        }
        l.pc = pc.toString(QUuid::WithoutBraces);
        l.running = *running;
        l.line = *line;
        // The running connection counts for today whatever day it began.
        l.day = l.running ? today : day;
        l.rx = *rx;
        l.tx = *tx;
        l.vol = *vol;
        l.costs = *costs;
        if (!l.running) {
            qint64& d = perDay[{l.pc, l.day}];
            d = qMin(kMaxBytesPerDay + 1, d + l.vol); // both at most the bound: no overflow
        }
        taken.push_back(std::move(l));
    }

    OthersFigures& f = out.figures;
    std::set<QString> pcs;
    for (const Line& l : taken) {
        // A PC-day over the bound refuses every logged line of it, not only the line that crossed
        // it, and their rows count as refused.
        if (!l.running && perDay[{l.pc, l.day}] > kMaxBytesPerDay) {
            if (!add(refused, l.rows))
                return out;
            continue;
        }
        pcs.insert(l.pc);
        bool fits = add(f.period.volRX, l.rx) && add(f.period.volTX, l.tx) && add(f.period.vol, l.vol)
                    && (!l.line || add(f.periodLineVol, l.vol));
        f.period.costs += l.costs;
        if (l.day == today) {
            fits = fits && add(f.day.volRX, l.rx) && add(f.day.volTX, l.tx) && add(f.day.vol, l.vol)
                   && (!l.line || add(f.dayLineVol, l.vol));
            f.day.costs += l.costs;
        }
        if (!fits || !std::isfinite(f.period.costs)) {
            // On any overflow the figures are reset to empty, refused stays as counted so far, and
            // ok stays false.
            out.figures = OthersFigures{periodStart, periodEnd, {}, {}, 0, 0, 0};
            out.refused = refused;
            return out;
        }
    }
    // Counts the distinct PCs with at least one summed line; PCs whose lines were all refused are
    // left out.
    f.pcs = int(pcs.size());
    out.refused = refused;
    out.ok = true;
    return out;
}

} // namespace OthersRows
