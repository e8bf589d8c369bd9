#pragma once

// A scripted tray host of today's kind: an org.kde.StatusNotifierWatcher on a
// private session bus (see PrivateBus), which a program started with that
// bus takes for a desktop's tray and registers its StatusNotifierItem with.
// The watcher records what the item shows and plays the host's part: a left
// click activates the item, a right click opens its menu (read over
// com.canonical.dbusmenu) and a click on an entry triggers it.
//
//     PrivateBus bus;                       QVERIFY2(bus.start(&error), ...);
//     SniWatcher tray(bus);                 QVERIFY2(tray.start(&error), ...);
//     // start the program with DBUS_SESSION_BUS_ADDRESS=bus.address()
//     QVERIFY(tray.waitForItem());
//     tray.item().toolTip;  tray.leftClick();  tray.menu();  tray.clickMenuEntry(...)

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

class PrivateBus;

class SniWatcher final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // What the item shows, as read over the bus.
    struct Item
    {
        QString title;
        QString status;
        QString iconName;
        int iconPixmaps = 0; // pixmaps of IconPixmap with a size and data
        QString toolTipTitle;
        QString toolTipText;
        QString menuPath;
    };
    // One entry of the item's menu: its label as the host gets it ("_" marks
    // the mnemonic), or "-" for a separator.
    struct MenuEntry
    {
        int id = 0;
        QString label;
        bool enabled = true;
    };

    explicit SniWatcher(const PrivateBus& bus);
    ~SniWatcher() override;

    // Takes the watcher's name on the bus.
    bool start(QString* error = nullptr);

    // The service of the item registered now; empty while none is.
    QString itemService() const { return m_item; }
    // Runs the event loop until an item is registered (or none is, for `registered` false).
    bool waitForItem(bool registered = true, int timeoutMs = 20000);
    // Registrations seen so far, a vanished item included.
    int registrations() const { return m_registrations; }

    Item item();
    // Every tooltip the item announced (NewToolTip), read when announced.
    QStringList toolTips() const { return m_toolTips; }

    // The host's left click: Activate at (x, y).
    bool leftClick();
    // The host's right click: ContextMenu, then the menu read as the host reads it.
    QList<MenuEntry> rightClick();
    // A click on the menu entry with that label.
    bool clickMenuEntry(const QString& label);

    QStringList registeredItems() const;
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private slots:
    void onNewToolTip();
    void onOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    QList<MenuEntry> readMenu();

    QDBusConnection m_bus;
    QString m_item;
    QString m_itemOwner;
    int m_registrations = 0;
    QStringList m_toolTips;
};
