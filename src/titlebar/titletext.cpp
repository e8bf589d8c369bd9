/*
 * Formats the overlay figures: bytes over 1024 give kB (conVol 1536 is 1.5), and the second pair
 * adds the running connection to today's totals.
 */
#include "titlebar/titletext.h"

#include "common/textforms.h"

QString ComposeTitleText(const TitleFigures& f)
{
    using TextForms::formatNumber;
    constexpr double kB = 1024.0;
    return formatNumber(double(f.conVol) / kB, 1) + QStringLiteral(" kB - ") + formatNumber(f.conCosts, 4) +
           QStringLiteral(" € / ") + formatNumber(double(f.dayVol + f.conVol) / kB, 1) +
           QStringLiteral(" kB - ") + formatNumber(f.dayCosts + f.conCosts, 2) + QStringLiteral(" €");
}
