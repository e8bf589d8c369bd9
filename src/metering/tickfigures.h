#pragma once

// What one display step of the metering tick hands to whoever shows it: the
// main window, the tray tooltip, the title-bar overlay, the interface
// information window, the viewer and the clock synchronisation. Computed
// once by the tick and passed on as one value, so no window asks the engine
// for figures of its own.

#include <QByteArray>
#include <QDate>
#include <QMetaType>
#include <QString>

// The fourteen figures of the main window, in their final text forms.
struct DisplayFigures
{
    enum class Light { Green, Yellow, Red };

    QString lblEmpfangen, lblGesendet, lblTotal, lblCosts;
    QString lblEmpfangenAMon, lblGesendetAMon, lblTotalAMon, lblCostsAMon;
    QString lblEmpfangenHeute, lblGesendetHeute, lblTotalHeute, lblCostsHeute;
    QString lblDauer;
    QString lblFreiVol;
    Light freiVolLight = Light::Green;

    bool operator==(const DisplayFigures&) const = default;
};

struct TickFigures
{
    DisplayFigures display;
    // "Aktuell: 1,50 MB / 0,00 € - Heute : 21,50 MB / 0,30 € "
    QString toolTip;
    // The title-bar overlay; empty while chkTitlebar is unticked.
    QString titleText;
    // The metered adapter's row of this tick (860 bytes, a copy of its own).
    QByteArray ifRow;
    // The information window's text where the adapter says more than its row
    // (the router: its name, model, counters and state); empty: the row's text.
    QString adapterInfo;
    // The running connection's bytes, for today's bar of the viewer's chart.
    qint64 conVolRX = 0;
    qint64 conVolTX = 0;
    // The billing period's volume and costs so far, the running connection
    // included and the base fee not: what the forecast and the alerts start from.
    qint64 periodVol = 0;
    double periodCosts = 0.0;
    // The billing period the totals are summed for (both days included).
    QDate periodStart;
    QDate periodEnd;
    // The tick asks for the clock synchronisation; timeSyncStarted is already set.
    bool startTimeSync = false;
};

Q_DECLARE_METATYPE(TickFigures)
