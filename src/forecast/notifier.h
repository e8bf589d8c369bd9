#pragma once

// Desktop notifications behind a small interface. DBusNotifier speaks
// org.freedesktop.Notifications; where no server answers it hands the notice
// back, and the desktop shows it another way (the tray's balloon, a window).

#include "forecast/alerts.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

class Notifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~Notifier() override = default;
    virtual void notify(const Notice& notice) = 0;

signals:
    // The user asked to see the period's connections.
    void openViewerRequested();
};

class DBusNotifier final : public Notifier
{
    Q_OBJECT

public:
    static QString service() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString actionKey() { return QStringLiteral("default"); }

    // `desktopEntry`: the launcher's name without ".desktop"; `icon`: a themed icon's name.
    DBusNotifier(QDBusConnection bus, QString desktopEntry, QString icon, QObject* parent = nullptr);
    ~DBusNotifier() override;

    // Asks the server's capabilities first, then sends; a later notice
    // replaces the one still shown.
    void notify(const Notice& notice) override;

    // The id the server gave the notice shown; 0 when none is.
    uint shownId() const { return m_id; }
    QStringList capabilities() const { return m_caps; }

signals:
    // The server took the notice.
    void delivered(uint id);
    // No server answered: nothing was shown.
    void unavailable(const Notice& notice);

private slots:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    void send(const Notice& notice);

    QDBusConnection m_bus;
    QString m_desktopEntry;
    QString m_icon;
    QStringList m_caps;
    bool m_haveCaps = false;
    uint m_id = 0;
    Notice m_pending;
    bool m_asking = false;
};
