/*
 * Turns the running connection's state, the logged day and period totals and the tariff into the
 * texts of the main window, the tray tooltip and the title. Each volume and cost figure adds the
 * running connection's share to the logged total. Volumes are shown in kB (bytes / 1024) or MB
 * (bytes / 1048576) through TextForms::formatNumber.
 */
#include "metering/display.h"

#include "common/meterstate.h"
#include "common/textforms.h"
#include "log/logdatabase.h"
#include "settings/settings.h"

namespace {

constexpr double kB = 1024.0;
constexpr double MB = 1024.0 * 1024.0;

QString kiloBytes(qint64 bytes)
{
    // One decimal: 1536 bytes give 1.5, followed by " kB " with its trailing blank.
    return TextForms::formatNumber(double(bytes) / kB, 1) + QStringLiteral(" kB ");
}

QString megaBytes(qint64 bytes)
{
    return TextForms::formatNumber(double(bytes) / MB, 2) + QStringLiteral(" MB ");
}

QString euros(double amount)
{
    return TextForms::formatNumber(amount, 2) + QStringLiteral(" € ");
}

} // namespace

DisplayFigures ComputeDisplay(const MeterState& s, const Settings& settings, const LogTotals& day,
                              const LogTotals& mon)
{
    DisplayFigures f;
    f.lblEmpfangen = kiloBytes(s.conVolRX);
    f.lblGesendet = kiloBytes(s.conVolTX);
    f.lblTotal = kiloBytes(s.conVol);
    // Two blanks before the euro sign here, one in the other cost figures.
    f.lblCosts = TextForms::formatNumber(s.conCosts, 2) + QStringLiteral("  € ");

    f.lblEmpfangenAMon = megaBytes(s.conVolRX + mon.VolRX);
    f.lblGesendetAMon = megaBytes(s.conVolTX + mon.VolTX);
    f.lblTotalAMon = megaBytes(s.conVol + mon.Vol);
    // The base fee grundGeb is counted once in the period's costs; the day's costs carry no share
    // of it.
    f.lblCostsAMon = euros(mon.Costs + settings.grundGeb() + s.conCosts);

    f.lblEmpfangenHeute = megaBytes(s.conVolRX + day.VolRX);
    f.lblGesendetHeute = megaBytes(s.conVolTX + day.VolTX);
    f.lblTotalHeute = megaBytes(s.conVol + day.Vol);
    f.lblCostsHeute = euros(day.Costs + s.conCosts);

    // conDauer divided by 60 and shown with no decimals as minutes.
    f.lblDauer = TextForms::formatNumber(double(s.conDauer) / 60.0, 0) + QStringLiteral(" min");

    const double freiVol = settings.freiVol();
    // With freiVol 100, a rest of 50 or more is green, 0.01 to 49.99 yellow, 0 or below red. With
    // freiVol 0, a rest of exactly 0 still passes the first test and shows green.
    if (s.freiVolRest >= freiVol / 2.0)
        f.freiVolLight = DisplayFigures::Light::Green;
    else if (s.freiVolRest > 0.0)
        f.freiVolLight = DisplayFigures::Light::Yellow;
    else
        f.freiVolLight = DisplayFigures::Light::Red;
    f.lblFreiVol = QStringLiteral("  ") + TextForms::formatNumber(s.freiVolRest, 2) + QStringLiteral(" MB ");
    return f;
}

QString TrayToolTip(const MeterState& s, const Settings& settings, const LogTotals& day)
{
    using TextForms::formatNumber;
    // The current cost here is preisMB × conMBCharged, while the day's part adds conCosts.
    return QStringLiteral("Aktuell: ") + formatNumber(double(s.conVol) / MB, 2) + QStringLiteral(" MB / ") +
           formatNumber(settings.preisMB() * s.conMBCharged, 2) + QStringLiteral(" € - ") +
           QStringLiteral("Heute : ") + formatNumber(double(day.Vol + s.conVol) / MB, 2) + QStringLiteral(" MB / ") +
           formatNumber(day.Costs + s.conCosts, 2) + QStringLiteral(" € ");
}

QString TitleText(const MeterState& s, const LogTotals& day)
{
    using TextForms::formatNumber;
    // The connection's cost has four decimals, the day's two.
    return formatNumber(double(s.conVol) / kB, 1) + QStringLiteral(" kB - ") + formatNumber(s.conCosts, 4) +
           QStringLiteral(" € / ") + formatNumber(double(day.Vol + s.conVol) / kB, 1) + QStringLiteral(" kB - ") +
           formatNumber(day.Costs + s.conCosts, 2) + QStringLiteral(" €");
}
