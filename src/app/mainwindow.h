#pragma once

// frmMain: the three blocks of figures, the buttons, and the window's ways
// out of sight (the tray, or the taskbar).

#include "app/trayicon.h"
#include "engine/maindisplay.h"
#include "metering/tickfigures.h"

#include <QFont>
#include <QWidget>

struct Settings;
class QAction;
class QLabel;
class QMenu;
class QPushButton;

class MainWindow final : public QWidget, public MainDisplay
{
    Q_OBJECT

public:
    explicit MainWindow(TrayHost& tray, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The engine's live settings, which it builds around this window; until
    // then the window follows the defaults.
    void showSettings(const Settings& settings) { m_settings = &settings; }

    // The display step of a tick: the labels and the tray tooltip.
    void showFigures(const TickFigures& figures);
    void setTestButtonVisible(bool visible) override;
    void setTimeSyncIndicatorVisible(bool visible) override;
    void showTimeSync(const QString& caption, Background background) override;
    // GoToTray
    void goToTray() override;
    void removeTrayIcon() override;

    // True once GoToTray sent the window away; false again after the tray brought it back.
    bool inTray() const { return m_inTray; }
    // Left click on the tray icon and "&Pegelwart anzeigen".
    void restoreFromTray();
    // A second start asked for the window: out of the tray or the taskbar, to the front.
    void bringToFront();
    // The Options window's "OK": the focus goes to "OK" here while the window is shown.
    void focusTrayButton();

signals:
    void cmdExitClicked();
    void cmdTestClicked();
    void cmdAboutClicked();
    void cmdOptionsClicked();
    void cmdShowConDataClicked();
    // The tray menu's "Beenden".
    void mnBarExitClicked();
    // "&Prognose und Warnungen…" in the tray menu or the window's context menu.
    void mnPrognoseClicked();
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

    const Settings* m_settings = nullptr;
    TrayHost& m_tray;
    QString m_figuresToolTip;  // as the last display step composed it
    QString m_toolTip;  // as the tray icon shows it
    bool m_inTray = false;
    quint64 m_restores = 0; // restores from the tray so far
    bool m_restoring = false; // brought back from the tray, not yet on screen

    QLabel* lblTimeSync = nullptr;
    QLabel* lblDauer = nullptr;
    QLabel* lblFreiVol = nullptr;
    QLabel* lblFreiVol_ = nullptr; // its caption, which ends where the value begins
    QFont m_freiVolCaptionFont;
    struct ValueLabel
    {
        QLabel* label;
        QString DisplayFigures::*figure;
        QFont font; // as laid out; a figure too wide for it gets a smaller one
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
