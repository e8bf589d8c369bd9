#include "app/trayicon.h"

#include "common/textforms.h"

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

QString trayToolTip(const TrayFigures& f)
{
    constexpr double MB = 1024.0 * 1024.0;
    using TextForms::formatNumber;
    return QStringLiteral("Aktuell: ") + formatNumber(static_cast<double>(f.conVol) / MB, 2) +
           QStringLiteral(" MB / ") + formatNumber(f.preisMB * f.conMBCharged, 2) + QStringLiteral(" € - ") +
           QStringLiteral("Heute : ") + formatNumber(static_cast<double>(f.dayVol + f.conVol) / MB, 2) +
           QStringLiteral(" MB / ") + formatNumber(f.dayCosts + f.conCosts, 2) + QStringLiteral(" € ");
}
