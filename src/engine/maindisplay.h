#pragma once

// What the engine asks of the main window frmMain besides showing figures
// (those travel as TickFigures to whoever listens). Tests use a recorder, so
// the start-up, the tick and the shut-down run without a desktop.

#include "timesync/timesync.h"

// lblTimeSync's caption and colour come through TimeSyncIndicator.
class MainDisplay : public TimeSyncIndicator
{
public:
    ~MainDisplay() override = default;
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
