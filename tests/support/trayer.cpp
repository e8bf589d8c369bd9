/*
 * Runs trayer as the system tray on the test's X server and inspects it over its own xcb
 * connection. start() launches trayer and waits until the tray selection is owned, and stop() ends
 * it and waits for the selection to be released. dockedIcon() walks the window tree from the root
 * to find a program's icon inside another program's window, and waitForIcon() polls that walk.
 */
#include "support/trayer.h"

#include "titlebar/desktop/xcbreply.h"

#include "support/xserver.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The instance part of WM_CLASS; empty when unset.
QByteArray classInstance(xcb_connection_t* c, std::uint32_t window)
{
    // Reads at most 256 32-bit units of WM_CLASS, which holds the instance and the class as two
    // NUL-terminated strings; the text before the first NUL is the instance.
    XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!r || r->format != 8)
        return {};
    const QByteArray both(static_cast<const char*>(xcb_get_property_value(r.get())),
                          xcb_get_property_value_length(r.get()));
    // With no NUL, indexOf gives -1 and left(-1) returns the whole value.
    return both.left(both.indexOf('\0'));
}

std::vector<std::uint32_t> children(xcb_connection_t* c, std::uint32_t window, std::uint32_t* parent)
{
    XcbReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!r)
        return {};
    // The parent is reported only when asked for; a failed query leaves it untouched and gives no
    // children.
    if (parent)
        *parent = r->parent;
    const xcb_window_t* list = xcb_query_tree_children(r.get());
    return {list, list + xcb_query_tree_children_length(r.get())};
}

bool viewable(xcb_connection_t* c, std::uint32_t window)
{
    XcbReply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

Trayer::Trayer(const XServer& x) : m_x(x)
{
    const QByteArray display = x.display().toLatin1();
    int screen = 0;
    m_conn = xcb_connect(display.constData(), &screen);
    if (xcb_connection_has_error(m_conn))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    // The root is 0 when the display names a screen past the last one, and start() and
    // dockedIcon() refuse to work with a 0 root.
    m_root = it.rem ? it.data->root : 0;
    m_selection = xcbInternAtom(m_conn, "_NET_SYSTEM_TRAY_S0");
}

Trayer::~Trayer()
{
    stop();
    if (m_conn)
        xcb_disconnect(m_conn);
}

QString Trayer::unavailableReason()
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        return QStringLiteral("needs trayer");
    return {};
}

std::uint32_t Trayer::selectionOwner()
{
    XcbReply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(m_conn, xcb_get_selection_owner(m_conn, m_selection), nullptr));
    return r ? r->owner : 0;
}

bool Trayer::start(QString* error, int timeoutMs)
{
    QString localError;
    if (!error)
        error = &localError;
    stop();
    if (!m_root) {
        *error = QStringLiteral("no connection to %1").arg(m_x.display());
        return false;
    }
    m_x.prepareChild(m_process);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // A panel at the top, wide enough for a few icons.
    m_process.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                               QStringLiteral("--align"), QStringLiteral("right"),
                                               QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                               QStringLiteral("--width"), QStringLiteral("120"),
                                               QStringLiteral("--height"), QStringLiteral("24")});
    // Waits for the launch, then for the selection to be taken or trayer to exit, then checks
    // trayer still runs, so an early exit is reported with its stderr.
    if (!m_process.waitForStarted(timeoutMs) ||
        !QTest::qWaitFor([this] { return selectionOwner() != 0 || !isRunning(); }, timeoutMs) || !isRunning()) {
        *error = QStringLiteral("trayer did not take the tray: ") +
                 QString::fromLocal8Bit(m_process.readAllStandardError());
        stop();
        return false;
    }
    return true;
}

void Trayer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks trayer to end first, and kills it only after five seconds without an exit.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Waits up to five seconds for the selection to be released, so the next start does not take
    // the old owner for the new one.
    if (m_conn)
        (void)QTest::qWaitFor([this] { return selectionOwner() == 0; }, 5000);
}

std::uint32_t Trayer::dockedIcon(const QByteArray& instance)
{
    if (!m_root)
        return 0;
    // Docked: a viewable window of that program inside another program's window.
    std::function<std::uint32_t(std::uint32_t, bool)> search = [&](std::uint32_t window,
                                                                    bool insideOther) -> std::uint32_t {
        const QByteArray own = classInstance(m_conn, window);
        // A match counts only below another program's window and only when viewable, so the
        // program's own unmapped or top-level windows are passed over.
        if (own == instance && insideOther && viewable(m_conn, window))
            return window;
        // Once any ancestor has a different, non-empty instance, every window below it counts as
        // inside another program; windows without WM_CLASS do not change that.
        const bool other = insideOther || (!own.isEmpty() && own != instance);
        for (std::uint32_t child : children(m_conn, window, nullptr)) {
            if (const std::uint32_t found = search(child, other))
                return found;
        }
        return 0;
    };
    return search(m_root, false);
}

std::uint32_t Trayer::waitForIcon(const QByteArray& instance, int timeoutMs)
{
    std::uint32_t icon = 0;
    (void)QTest::qWaitFor([&] { return (icon = dockedIcon(instance)) != 0; }, timeoutMs);
    return icon;
}

int Trayer::wmState(std::uint32_t window)
{
    // Reads two 32-bit units of WM_STATE and returns the first; it returns 0 when the property is
    // absent, of another format or shorter than one unit.
    const std::uint32_t atom = xcbInternAtom(m_conn, "WM_STATE");
    XcbReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, window, atom, atom, 0, 2), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return 0;
    return int(*static_cast<const std::uint32_t*>(xcb_get_property_value(r.get())));
}
