#pragma once

// What the engine needs of the main window frmMain. The window implements it;
// tests use a recorder, so the start-up, the tick and the shut-down run
// without a desktop.

#include <QString>

// The fourteen figures of one display step, in their final text forms.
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

class MainDisplay
{
public:
    virtual ~MainDisplay() = default;
    // The display step of a tick that passed the change test.
    virtual void showFigures(const DisplayFigures& figures) = 0;
    // cmdTest ("TEST !"), visible only in development mode.
    virtual void setTestButtonVisible(bool visible) = 0;
    // lblTimeSync follows chkTimeSync.
    virtual void setTimeSyncIndicatorVisible(bool visible) = 0;
    // GoToTray: to the tray, or minimised to the taskbar when HideToTray is off
    // or the desktop has no notification area.
    virtual void goToTray() = 0;
    // Removes the tray icon, whether or not one was added.
    virtual void removeTrayIcon() = 0;
};
