/*
 * Plays a desktop tray host on a private bus. start() exports this object as the
 * StatusNotifierWatcher and listens to NameOwnerChanged. An item's RegisterStatusNotifierItem call
 * records its name and owner and subscribes to its NewToolTip, and losing its owner drops it
 * again. The reading and clicking methods call the recorded item with blocking calls of up to five
 * seconds, over org.freedesktop.DBus.Properties and com.canonical.dbusmenu. One item is held at a
 * time, and a later registration replaces the earlier one.
 */
#include "support/sniwatcher.h"

#include "support/faketimedate1.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QTest>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// a(iiay): pixmaps with a width, a height and ARGB data.
int countPixmaps(const QDBusArgument& arg)
{
    int count = 0;
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0;
        int h = 0;
        QByteArray data;
        arg.beginStructure();
        arg >> w >> h >> data;
        arg.endStructure();
        // Only pixmaps whose data holds width × height × 4 bytes count. A 16×16 pixmap needs 1024
        // bytes, so one with 1023 is read past but not counted.
        if (w > 0 && h > 0 && data.size() == qsizetype(w) * h * 4)
            ++count;
    }
    arg.endArray();
    return count;
}

// (ia{sv}av): one menu node and its children, flattened in order.
void readLayout(const QDBusArgument& arg, QList<SniWatcher::MenuEntry>& out, bool top)
{
    int id = 0;
    QVariantMap props;
    arg.beginStructure();
    arg >> id >> props;
    // The top node is the menu's root, not an entry, so only its descendants are recorded. Missing
    // enabled and visible default to true, and a hidden entry is left out while its children are
    // still walked.
    if (!top) {
        SniWatcher::MenuEntry e;
        e.id = id;
        e.label = props.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                      ? QStringLiteral("-")
                      : props.value(QStringLiteral("label")).toString();
        e.enabled = props.value(QStringLiteral("enabled"), true).toBool();
        if (props.value(QStringLiteral("visible"), true).toBool())
            out << e;
    }
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // Each child arrives wrapped in a variant, so its structure is unwrapped before the
        // recursion.
        readLayout(child.variant().value<QDBusArgument>(), out, false);
    }
    arg.endArray();
    arg.endStructure();
}

} // namespace

SniWatcher::SniWatcher(const PrivateBus& bus) : m_bus(bus.connection()) {}

SniWatcher::~SniWatcher()
{
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    m_bus.unregisterService(kWatcher);
}

bool SniWatcher::start(QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_bus.isConnected())
        return fail(QStringLiteral("no private bus"));
    if (!m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties))
        return fail(QStringLiteral("cannot export the watcher: %1").arg(m_bus.lastError().message()));
    if (!m_bus.registerService(kWatcher))
        return fail(QStringLiteral("cannot own %1: %2").arg(kWatcher, m_bus.lastError().message()));
    // An empty new owner in NameOwnerChanged is how onOwnerChanged learns that the item's name, or
    // its whole connection, went away.
    m_bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                  SLOT(onOwnerChanged(QString,QString,QString)));
    return true;
}

void SniWatcher::RegisterStatusNotifierItem(const QString& service)
{
    // An item may name itself by its service or by its object path alone.
    const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
    // The owner's unique name is kept, so an item that vanishes with its whole connection is
    // noticed even when it registered under a well-known name.
    m_item = name;
    m_itemOwner = m_bus.interface()->serviceOwner(name).value();
    // Counted on every call, so repeated or replacing registrations all add up.
    ++m_registrations;
    m_bus.connect(name, kItemPath, kItemInterface, QStringLiteral("NewToolTip"), this, SLOT(onNewToolTip()));
    emit StatusNotifierItemRegistered(name);
}

// Host registration is accepted and ignored; isHostRegistered always reports true.
void SniWatcher::RegisterStatusNotifierHost(const QString&)
{
}

QStringList SniWatcher::registeredItems() const
{
    return m_item.isEmpty() ? QStringList() : QStringList{m_item};
}

void SniWatcher::onOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    // The item's name or its whole connection went away.
    if (m_item.isEmpty() || !newOwner.isEmpty())
        return;
    // Either the registered name itself lost its owner, or the owner's unique name vanished, in
    // which case name and old owner are both that unique name.
    if (name == m_item || (!m_itemOwner.isEmpty() && name == m_itemOwner && oldOwner == m_itemOwner)) {
        m_bus.disconnect(m_item, kItemPath, kItemInterface, QStringLiteral("NewToolTip"), this,
                         SLOT(onNewToolTip()));
        const QString gone = m_item;
        m_item.clear();
        m_itemOwner.clear();
        emit StatusNotifierItemUnregistered(gone);
    }
}

void SniWatcher::onNewToolTip()
{
    // Read as a host does, once the announcement has been handled: a call
    // from inside the bus's own delivery would not be answered.
    QMetaObject::invokeMethod(this, [this] { m_toolTips << item().toolTipTitle; }, Qt::QueuedConnection);
}

bool SniWatcher::waitForItem(bool registered, int timeoutMs)
{
    // Polls while processing events; with registered false it waits for the item to go, and it
    // returns false on timeout.
    return QTest::qWaitFor([&] { return m_item.isEmpty() != registered; }, timeoutMs);
}

SniWatcher::Item SniWatcher::item()
{
    Item out;
    if (m_item.isEmpty())
        return out;
    // GetAll on the item's interface returns every property in one dictionary. On an error reply
    // or a reply with no arguments the item comes back empty.
    QDBusMessage call = QDBusMessage::createMethodCall(m_item, kItemPath, kProperties, QStringLiteral("GetAll"));
    call << kItemInterface;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    QVariantMap props;
    reply.arguments().at(0).value<QDBusArgument>() >> props;
    out.title = props.value(QStringLiteral("Title")).toString();
    out.status = props.value(QStringLiteral("Status")).toString();
    out.iconName = props.value(QStringLiteral("IconName")).toString();
    if (props.contains(QStringLiteral("IconPixmap")))
        out.iconPixmaps = countPixmaps(props.value(QStringLiteral("IconPixmap")).value<QDBusArgument>());
    // A missing Menu gives an empty path, which readMenu treats as no menu, the same as "/".
    out.menuPath = props.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    if (props.contains(QStringLiteral("ToolTip"))) {
        // (sa(iiay)ss): icon name, icon pixmaps, title, text.
        const QDBusArgument tip = props.value(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName;
        tip.beginStructure();
        tip >> iconName;
        // The tooltip's pixmaps are read only to step over them; their count is discarded.
        countPixmaps(tip);
        tip >> out.toolTipTitle >> out.toolTipText;
        tip.endStructure();
    }
    return out;
}

bool SniWatcher::leftClick()
{
    if (m_item.isEmpty())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(m_item, kItemPath, kItemInterface, QStringLiteral("Activate"));
    // The two integers are the click's x and y, as Activate and ContextMenu take them.
    call << 4 << 4;
    return m_bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

QList<SniWatcher::MenuEntry> SniWatcher::rightClick()
{
    if (m_item.isEmpty())
        return {};
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_item, kItemPath, kItemInterface, QStringLiteral("ContextMenu"));
    call << 4 << 4;
    if (m_bus.call(call, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage)
        return {};
    return readMenu();
}

QList<SniWatcher::MenuEntry> SniWatcher::readMenu()
{
    const QString path = item().menuPath;
    if (path.isEmpty() || path == QLatin1String("/"))
        return {};
    // A host asks before it shows the menu, and then reads its entries.
    QDBusMessage about = QDBusMessage::createMethodCall(m_item, path, kMenuInterface, QStringLiteral("AboutToShow"));
    // AboutToShow goes to the root, id 0. Its reply is not checked, so a failing call still goes
    // on to GetLayout.
    about << 0;
    m_bus.call(about, QDBus::Block, 5000);
    QDBusMessage call = QDBusMessage::createMethodCall(m_item, path, kMenuInterface, QStringLiteral("GetLayout"));
    // Root id 0, depth -1 for the whole tree, and an empty property list asking for every
    // property.
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    QList<MenuEntry> entries;
    // The reply's first argument is the layout revision, and the second is the root node.
    readLayout(reply.arguments().at(1).value<QDBusArgument>(), entries, true);
    return entries;
}

bool SniWatcher::clickMenuEntry(const QString& label)
{
    const QString path = item().menuPath;
    // Only an entry with exactly that label is clicked, mnemonic underscores included, and the
    // first such entry wins. No match gives false.
    for (const MenuEntry& e : readMenu()) {
        if (e.label != label)
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(m_item, path, kMenuInterface, QStringLiteral("Event"));
        // The event carries the entry id, the event id "clicked", a variant holding 0 as data, and
        // the current time in seconds.
        call << e.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
             << uint(QDateTime::currentSecsSinceEpoch());
        return m_bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }
    return false;
}
