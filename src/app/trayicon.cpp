/*
 * Wraps a QSystemTrayIcon, a Qt child of the host that is deleted with it, behind TrayHost, and
 * forwards each call to it. Its activation signal is reduced to LeftClick for a Trigger and Other
 * for every other reason.
 */
#include "app/trayicon.h"

#include <QSystemTrayIcon>

QtTrayHost::QtTrayHost(QObject* parent) : TrayHost(parent), m_icon(new QSystemTrayIcon(this))
{
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        emit activated(reason == QSystemTrayIcon::Trigger ? Event::LeftClick : Event::Other);
    });
}

QtTrayHost::~QtTrayHost() = default;

bool QtTrayHost::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayHost::setMenu(QMenu* menu)
{
    m_icon->setContextMenu(menu);
}

void QtTrayHost::showIcon(const QIcon& icon, const QString& toolTip)
{
    m_icon->setIcon(icon);
    m_icon->setToolTip(toolTip);
    m_icon->show();
}

void QtTrayHost::setToolTip(const QString& toolTip)
{
    m_icon->setToolTip(toolTip);
}

void QtTrayHost::hideIcon()
{
    m_icon->hide();
}

bool QtTrayHost::isIconVisible() const
{
    return m_icon->isVisible();
}

bool QtTrayHost::showMessage(const QString& title, const QString& text, bool critical)
{
    // False reports that no balloon was shown: there is no tray, the icon is hidden, or the
    // desktop has no balloons.
    if (!isAvailable() || !m_icon->isVisible() || !QSystemTrayIcon::supportsMessages())
        return false;
    // 15000 ms is only the requested display time; some desktops ignore it.
    m_icon->showMessage(title, text, critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information, 15000);
    return true;
}
