#pragma once

// The status for monitors and panels, by the convention of monitoring
// plugins: an exit status and one line of text.

#include <QString>

#include <optional>
#include <vector>

struct ReportInputs;

enum class CheckState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// The limits the billing period is held against.
struct CheckLimits
{
    double freiVolMB = 0.0;               // 0: no free volume to watch
    std::vector<double> warnPercents;     // ascending; the first warns
    std::optional<double> budgetEUR;      // the period's costs, base fee included
};

// What the billing period has used so far, the running connection included.
struct CheckFigures
{
    double usedMB = 0.0;
    double costsEUR = 0.0;
};

// The limits from the stored values: thresholds that do not read fall back to
// "80;90;100"; an empty budget is none, one that does not read gives nothing
// with the reason in `error`.
std::optional<CheckLimits> checkLimits(const ReportInputs& inputs, QString* error);

// Critical from 100 % of the free volume or of the budget on, a warning from
// the first threshold on, else OK.
CheckState checkState(const CheckFigures& figures, const CheckLimits& limits);

// "PEGELWART OK - 412,34 von 1000 MB Freivolumen verbraucht (41 %), Kosten 9,95 € | ..."
QString checkLine(CheckState state, const CheckFigures& figures, const CheckLimits& limits);
QString checkUnknownLine(const QString& reason);
