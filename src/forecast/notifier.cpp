/*
 * Sends notices to the org.freedesktop.Notifications server over D-Bus. The first notify() asks
 * the server's capabilities once, asynchronously, and later notify() calls send at once. Each
 * Notify call passes the last id the server returned, so a new notice replaces the one shown. The
 * server's ActionInvoked and NotificationClosed signals are matched against that id. A failed call
 * clears the capabilities and the id and emits unavailable with the notice, so the next notify()
 * asks again.
 */
#include "forecast/notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, QString desktopEntry, QString icon, QObject* parent)
    : Notifier(parent), m_bus(std::move(bus)), m_desktopEntry(std::move(desktopEntry)), m_icon(std::move(icon))
{
    // Bound to the service: only the server owning the name reaches these.
    m_bus.connect(service(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint,QString)));
    m_bus.connect(service(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint,uint)));
}

DBusNotifier::~DBusNotifier() = default;

void DBusNotifier::notify(const Notice& notice)
{
    // Kept so that the capability answer sends the newest notice, not the one that started the
    // question.
    m_pending = notice;
    if (m_haveCaps) {
        send(notice);
        return;
    }
    if (m_asking)
        return;  // the answer sends the newest notice
    if (!m_bus.isConnected()) {
        emit unavailable(notice);
        return;
    }
    m_asking = true;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(service(), kPath, kInterface, QStringLiteral("GetCapabilities"));
    // Five seconds at most; the watcher belongs to this object and deletes itself once it has
    // finished.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            emit unavailable(m_pending);
            return;
        }
        m_caps = reply.value();
        m_haveCaps = true;
        send(m_pending);
    });
}

void DBusNotifier::send(const Notice& notice)
{
    // A server that parses markup would read '<' or '&' in the body as tags, so the body is
    // escaped to show as typed.
    const bool markup = m_caps.contains(QStringLiteral("body-markup"));
    QStringList actions;
    if (m_caps.contains(QStringLiteral("actions")))
        actions << actionKey() << QStringLiteral("Verbindungen anzeigen");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    hints.insert(QStringLiteral("category"), QStringLiteral("network"));
    // Urgency is a byte: 2 for critical, 1 for normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.critical ? 2 : 1)));

    QDBusMessage call = QDBusMessage::createMethodCall(service(), kPath, kInterface, QStringLiteral("Notify"));
    // m_id 0 asks for a new notice, and any other id replaces that one; the -1 timeout leaves the
    // display time to the server.
    call << QStringLiteral("Pegelwart") << m_id << m_icon << notice.summary
         << (markup ? escaped(notice.body) : notice.body) << actions << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, notice](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // The server went away: ask again next time, and show this one another way.
            m_haveCaps = false;
            m_id = 0;
            emit unavailable(notice);
            return;
        }
        m_id = reply.value();
        emit delivered(m_id);
    });
}

void DBusNotifier::onActionInvoked(uint id, const QString& key)
{
    // Id 0 is never a shown notice, so a signal carrying 0 opens nothing even when no notice is
    // shown.
    if (id != 0 && id == m_id && key == actionKey())
        emit openViewerRequested();
}

void DBusNotifier::onClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Once the server has closed the notice, the next one must not try to replace it.
    if (id == m_id)
        m_id = 0;
}
