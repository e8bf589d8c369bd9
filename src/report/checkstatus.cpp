/*
 * Judges the billing period's used volume and costs against limits and turns the verdict into one
 * status line. checkLimits first reads the free volume, warning percentages and budget from the
 * report inputs. Its CheckLimits then feeds both checkState, which picks the state, and checkLine,
 * which writes the state word, the readable figures and, after a bar, the performance data.
 * checkUnknownLine gives the line when no limits or figures could be had.
 */
#include "report/checkstatus.h"

#include "common/textforms.h"
#include "report/exportwriter.h"
#include "report/reportinputs.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Takes a list such as "90;80" and returns it sorted, {80, 90}, so front() is the lowest warning
// level. A single part that does not read or is not above zero empties the whole list.
std::vector<double> parsePercents(const QString& text)
{
    std::vector<double> percents;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const auto p = TextForms::parseDecimal(part);
        if (!p || *p <= 0.0)
            return {};
        percents.push_back(*p);
    }
    std::sort(percents.begin(), percents.end());
    return percents;
}

QString stateWord(CheckState state)
{
    switch (state) {
    case CheckState::Ok:
        return QStringLiteral("OK");
    case CheckState::Warning:
        return QStringLiteral("WARNUNG");
    case CheckState::Critical:
        return QStringLiteral("KRITISCH");
    case CheckState::Unknown:
        break;
    }
    // Unknown, and any value outside the switch, gives the unknown word.
    return QStringLiteral("UNBEKANNT");
}

QString perfNumber(double value)
{
    // Rounds half to even at two places before writing the number, so 2.125 becomes 2.12.
    return QString::fromLatin1(ExportText::decimal(TextForms::roundHalfEven(value, 2)));
}

} // namespace

std::optional<CheckLimits> checkLimits(const ReportInputs& inputs, QString* error)
{
    CheckLimits limits;
    // A negative free volume counts as none, which switches the volume limit off.
    limits.freiVolMB = std::max(0.0, inputs.settings.freiVol());
    limits.warnPercents = parsePercents(inputs.warnProzent);
    // An unreadable list falls back to the default; an empty one stays empty.
    if (limits.warnPercents.empty() && !inputs.warnProzent.trimmed().isEmpty())
        limits.warnPercents = {80.0, 90.0, 100.0};
    // A budget that does not read is no budget the costs could be held to: the state is unknown.
    if (!inputs.budget.trimmed().isEmpty()) {
        const auto budget = TextForms::parseDecimal(inputs.budget);
        if (!budget || !std::isfinite(*budget) || *budget <= 0.0) {
            *error = QStringLiteral("Das Budget „%1“ ist kein Betrag.").arg(inputs.budget);
            return std::nullopt;
        }
        limits.budgetEUR = *budget;
    }
    return limits;
}

CheckState checkState(const CheckFigures& figures, const CheckLimits& limits)
{
    // Without warning percentages the warning level equals the critical one, so only OK or
    // critical can result.
    const double first = limits.warnPercents.empty() ? 100.0 : limits.warnPercents.front();
    // The share of a limit used, in percent; nothing for a limit that is off.
    const auto share = [](double used, double limit) -> std::optional<double> {
        if (limit <= 0.0)
            return std::nullopt;
        return used / limit * 100.0;
    };
    const std::optional<double> shares[] = {share(figures.usedMB, limits.freiVolMB),
                                            share(figures.costsEUR, limits.budgetEUR.value_or(0.0))};
    CheckState state = CheckState::Ok;
    for (const auto& s : shares) {
        if (!s)
            continue;
        // Any limit reached means critical at once. Example: 1000 MB free with 850 used is 85 %, a
        // warning at levels {80, 90, 100}, but costs of 21 € against a 20 € budget are 105 % and
        // decide for critical.
        if (*s >= 100.0)
            return CheckState::Critical;
        if (*s >= first)
            state = CheckState::Warning;
    }
    return state;
}

QString checkLine(CheckState state, const CheckFigures& figures, const CheckLimits& limits)
{
    using TextForms::formatNumber;
    const double first = limits.warnPercents.empty() ? 100.0 : limits.warnPercents.front();
    QString line = QStringLiteral("PEGELWART ") + stateWord(state) + QStringLiteral(" - ");
    if (limits.freiVolMB > 0.0) {
        line += QStringLiteral("%1 von %2 MB Freivolumen verbraucht (%3 %)")
                    .arg(formatNumber(figures.usedMB, 2), formatNumber(limits.freiVolMB, 2),
                         formatNumber(figures.usedMB / limits.freiVolMB * 100.0, 0));
    } else {
        line += QStringLiteral("%1 MB verbraucht (kein Freivolumen)").arg(formatNumber(figures.usedMB, 2));
    }
    line += QStringLiteral(", Kosten %1 €").arg(formatNumber(figures.costsEUR, 2));
    if (limits.budgetEUR) {
        line += QStringLiteral(" von %1 € Budget (%2 %)")
                    .arg(formatNumber(*limits.budgetEUR, 2),
                         formatNumber(figures.costsEUR / *limits.budgetEUR * 100.0, 0));
    }
    // Performance data after the bar, in the plugins' own form: value;warn;crit;min;max.
    line += QStringLiteral(" | verbraucht=") + perfNumber(figures.usedMB) + QStringLiteral("MB");
    if (limits.freiVolMB > 0.0) {
        // Warning and critical thresholds in MB. With 1000 MB free and a first level of 80 this
        // writes ;800;1000;0;1000.
        line += QLatin1Char(';') + perfNumber(limits.freiVolMB * first / 100.0) + QLatin1Char(';') +
                perfNumber(limits.freiVolMB) + QStringLiteral(";0;") + perfNumber(limits.freiVolMB);
    }
    line += QStringLiteral(" kosten=") + perfNumber(figures.costsEUR);
    if (limits.budgetEUR) {
        // Costs get no maximum, only warning, critical and minimum.
        line += QLatin1Char(';') + perfNumber(*limits.budgetEUR * first / 100.0) + QLatin1Char(';') +
                perfNumber(*limits.budgetEUR) + QStringLiteral(";0");
    }
    return line;
}

QString checkUnknownLine(const QString& reason)
{
    QString oneLine = reason;
    // Only line feeds are replaced, so the reason stays on the single line the check prints.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("PEGELWART UNBEKANNT - ") + oneLine;
}
