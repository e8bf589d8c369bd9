#include "app/mainwindow.h"

#include "app/programicon.h"
#include "common/messageboxes.h"
#include "settings/settings.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

QColor lightColour(DisplayFigures::Light light)
{
    switch (light) {
    case DisplayFigures::Light::Green:
        return QColor(0x00, 0xFF, 0x00);
    case DisplayFigures::Light::Yellow:
        return QColor(0xFF, 0xFF, 0x00);
    case DisplayFigures::Light::Red:
        break;
    }
    return QColor(0xFF, 0x00, 0x00);
}

// The tick redraws twice a second; a label repaints only when its text changed.
void setChangedText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// A figure wider than its fixed label would lose its leading digits without a
// sign: it is drawn in a smaller font until it fits.
void setFittingText(QLabel* label, const QString& text, const QFont& laidOut)
{
    if (label->text() == text)
        return;
    label->setText(text);
    const int room = label->contentsRect().width();
    QFont font = laidOut;
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pointSizeF() > 4)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    if (label->font() != font)
        label->setFont(font);
}

} // namespace

MainWindow::MainWindow(TrayHost& tray, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_tray(tray)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(programTitle());
    setWindowIcon(programIcon());
    setFixedSize(425, 288); // 6375 x 4320 twips
    buildLayout();
    setLight(m_light);
    buildTrayMenu();
    connect(&m_tray, &TrayHost::activated, this, &MainWindow::onTrayEvent);

    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() = default;

void MainWindow::showFigures(const TickFigures& tick)
{
    const DisplayFigures& figures = tick.display;
    for (const ValueLabel& value : m_values)
        setFittingText(value.label, figures.*value.figure, value.font);
    setChangedText(lblDauer, figures.lblDauer);
    if (figures.freiVolLight != m_light)
        setLight(figures.freiVolLight);
    setFreiVolText(figures.lblFreiVol);
    m_figuresToolTip = tick.toolTip;
    refreshToolTip();
}

void MainWindow::setLight(DisplayFigures::Light light)
{
    m_light = light;
    QPalette pal = lblFreiVol->palette();
    pal.setColor(QPalette::Window, lightColour(light));
    lblFreiVol->setPalette(pal);
}

void MainWindow::setFreiVolText(const QString& text)
{
    if (text == lblFreiVol->text())
        return;
    lblFreiVol->setText(text);
    // Sized to its text, its right end fixed at the row's end; the caption ends where it begins.
    const int width = text.isEmpty() ? 0 : lblFreiVol->sizeHint().width();
    lblFreiVol->setGeometry(m_freiVolRight - width, lblFreiVol->y(), width, lblFreiVol->height());
    lblFreiVol_->resize(lblFreiVol->x() - lblFreiVol_->x(), lblFreiVol_->height());
    const QString caption = lblFreiVol_->text();
    lblFreiVol_->setText(QString());
    setFittingText(lblFreiVol_, caption, m_freiVolCaptionFont);
}

void MainWindow::setTestButtonVisible(bool visible)
{
    cmdTest->setVisible(visible);
}

void MainWindow::setTimeSyncIndicatorVisible(bool visible)
{
    lblTimeSync->setVisible(visible);
}

void MainWindow::showTimeSync(const QString& caption, Background background)
{
    lblTimeSync->setText(caption);
    QPalette pal = lblTimeSync->palette();
    pal.setColor(QPalette::Window, background == Background::Green ? QColor(0x00, 0xFF, 0x00) : QColor(0xFF, 0x00, 0x00));
    lblTimeSync->setPalette(pal);
}

void MainWindow::goToTray()
{
    m_restoring = false;
    // Without a notification area the tray would leave no way back to the window.
    if (!(m_settings ? m_settings->isOn(Key::HideToTray) : Key::HideToTray.defaultText() == QLatin1String("1")) || !m_tray.isAvailable()) {
        m_inTray = true; // first, so the minimise that follows does not come back here
        showMinimized();
        return;
    }
    hide();
    // The figures from the moment the icon appears; the title only before the first tick.
    m_toolTip = m_figuresToolTip.isEmpty() ? programTitle() : m_figuresToolTip;
    m_tray.showIcon(windowIcon(), m_toolTip);
    m_inTray = true;
}

void MainWindow::removeTrayIcon()
{
    m_tray.hideIcon();
}

void MainWindow::restoreFromTray()
{
    ++m_restores;
    m_restoring = true;
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    show();
    raise();
    activateWindow();
    m_tray.hideIcon();
    m_inTray = false;
}

void MainWindow::bringToFront()
{
    if (m_tray.isIconVisible()) {
        restoreFromTray();
        return;
    }
    // In the taskbar (or shown): as the taskbar would restore it, inTray unchanged.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::focusTrayButton()
{
    // In the tray or the taskbar the focus is left alone.
    if (!isVisible() || isMinimized())
        return;
    activateWindow();
    cmdTray->setFocus(Qt::OtherFocusReason);
}

void MainWindow::onTrayEvent(TrayHost::Event event)
{
    // Tray hosts on Linux report no hovering, so every event on the icon refreshes its tooltip.
    refreshToolTip();
    if (event == TrayHost::Event::LeftClick)
        restoreFromTray();
}

void MainWindow::refreshToolTip()
{
    if (m_figuresToolTip.isEmpty() || !m_tray.isIconVisible())
        return;
    const QString& text = m_figuresToolTip;
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    m_tray.setToolTip(text);
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized() && m_restoring) {
            // The window manager minimised the window it was asked to show: a
            // minimise to the taskbar left that wish in the window's X hints,
            // and Qt does not take it back when the taskbar restores the
            // window. A restore to the normal state rewrites the hints.
            m_restoring = false;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    showNormal();
                    activateWindow();
                },
                Qt::QueuedConnection);
            return;
        }
        m_restoring = false;
        // After the minimise has run its course: hiding inside it would be undone by it.
        // A check still queued when the tray brought the window back belongs to the
        // state before it (X11 reports a hidden window as minimised), not to the user.
        if (isMinimized() && !m_inTray && isVisible())
            QMetaObject::invokeMethod(
                this,
                [this, restores = m_restores] {
                    if (restores == m_restores && isMinimized() && !m_inTray && isVisible())
                        goToTray();
                },
                Qt::QueuedConnection);
    } else if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) {
            m_restoring = false; // on screen: a minimise from now on is the user's
            // Enter sends the window away again.
            cmdTray->setFocus(Qt::ActiveWindowFocusReason);
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closeBoxClicked();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        cmdTray->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
