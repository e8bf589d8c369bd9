#pragma once

// frmMain: the three blocks of figures, the buttons, and the window's ways
// out of sight (the tray, or the taskbar).

#include "app/maindisplay.h"
#include "app/trayicon.h"

#include <QWidget>

#include <functional>

class AppCore;
class OptionsControls;
class QAction;
class QLabel;
class QMenu;
class QPushButton;

class MainWindow final : public QWidget, public MainDisplay
{
    Q_OBJECT

public:
    MainWindow(OptionsControls& options, TrayHost& tray, QWidget* parent = nullptr);
    ~MainWindow() override;

    void showFigures(const DisplayFigures& figures) override;
    void setTestButtonVisible(bool visible) override;
    void setTimeSyncIndicatorVisible(bool visible) override;
    // GoToTray
    void goToTray() override;
    void removeTrayIcon() override;

    // True once GoToTray sent the window away; false again after the tray brought it back.
    bool inTray() const { return m_inTray; }
    // Left click on the tray icon and "&Pegelwart anzeigen".
    void restoreFromTray();

    // Where the tray tooltip takes its figures from; asked on every refresh and tray event.
    void setTrayFiguresSource(std::function<TrayFigures()> source);

    // Wires the buttons, the tray menu's "Beenden", the close box and the tooltip to the engine.
    void attachCore(AppCore& core);

signals:
    // The user closed the window with its close box (or the window manager did).
    void closeBoxClicked();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildLayout();
    void buildTrayMenu();
    void onTrayEvent(TrayHost::Event event);
    void refreshToolTip();
    void setLight(DisplayFigures::Light light);
    void setFreiVolText(const QString& text);

    // Their windows are not part of this window; the buttons are wired once they exist.
    void cmdAboutClicked() {}
    void cmdOptionsClicked() {}
    void cmdShowConDataClicked() {}

    OptionsControls& m_options;
    TrayHost& m_tray;
    std::function<TrayFigures()> m_trayFigures;
    QString m_toolTip;
    bool m_inTray = false;

    QLabel* lblTimeSync = nullptr;
    QLabel* lblDauer = nullptr;
    QLabel* lblFreiVol = nullptr;
    struct ValueLabel
    {
        QLabel* label;
        QString DisplayFigures::*figure;
    };
    ValueLabel m_values[12] = {};
    DisplayFigures::Light m_light = DisplayFigures::Light::Green;
    int m_freiVolRight = 0; // lblFreiVol grows to the left from here

    QPushButton* cmdTest = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdTray = nullptr;

    QMenu* mnBar = nullptr;
    QAction* mnBarShowWindow = nullptr;
    QAction* mnBarExit = nullptr;
};
