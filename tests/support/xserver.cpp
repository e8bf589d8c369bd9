/*
 * Starts Xvfb, and optionally a window manager, as children of the test, and gives tests a raw xcb
 * client for top-level windows. start() reads the display number Xvfb writes to its stdout, then
 * launches the manager and confirms it: it first waits for _NET_SUPPORTING_WM_CHECK on the root,
 * then maps probe windows until one is reported mapped. waitForEvent is the loop shared by both
 * classes; it polls the connection in slices of at most 100 ms, so a timeout or a dead child ends
 * the wait. XTestClient keeps one connection and its root, selects property changes on the root,
 * and reads properties back through xcb.
 */
#include "support/xserver.h"

#include "titlebar/desktop/xcbreply.h"

#include "support/childprocess.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <poll.h>
#include <unistd.h>

namespace {

// Steps the setup's screen iterator to the screen number xcb_connect returned. It gives 0 when the
// server has fewer screens, and callers treat that as not connected.
std::uint32_t rootOf(xcb_connection_t* c, int screen)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data->root : 0;
}

// A WINDOW-typed property of one value; 0 when unset.
std::uint32_t windowProperty(xcb_connection_t* c, std::uint32_t window, std::uint32_t atom)
{
    // Asks for at most one 32-bit value of type WINDOW. An unset property, or one of another type,
    // fails the format and length check and gives 0.
    XcbReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (r && r->format == 32 && xcb_get_property_value_length(r.get()) == 4)
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return 0;
}

// Hands every event to `done` until it says so or `timeoutMs` pass; `check`
// is asked first and after each event, for state that may already hold.
bool waitForEvent(xcb_connection_t* c, int timeoutMs, const std::function<bool()>& check,
                  const std::function<bool(const xcb_generic_event_t*)>& done = {},
                  const std::function<bool()>& keepWaiting = {})
{
    QElapsedTimer t;
    t.start();
    // State that already holds returns at once, before any event is read, so a property set before
    // the call is not missed.
    if (check && check())
        return true;
    while (!xcb_connection_has_error(c)) {
        // Drains every queued event before sleeping. Each event is freed right after `done` sees
        // it, so `done` must not keep the pointer.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool matched = done && done(e);
            std::free(e);
            if (matched || (check && check()))
                return true;
        }
        const qint64 left = timeoutMs - t.elapsed();
        // keepWaiting lets a caller give up before the deadline, for example once the child it
        // waits for has exited.
        if (left <= 0 || (keepWaiting && !keepWaiting()))
            return false;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        // Slices, so a child that died while we wait is noticed.
        ::poll(&fd, 1, int(std::min<qint64>(left, 100)));
    }
    // A connection that has broken ends the wait as a failure.
    return false;
}

} // namespace

// ---- XServer ----

QString XServer::unavailableReason(const Options& options)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return QStringLiteral("needs Xvfb");
    if (!options.windowManager.isEmpty() && QStandardPaths::findExecutable(options.windowManager).isEmpty())
        return QStringLiteral("needs %1").arg(options.windowManager);
    return {};
}

XServer::~XServer()
{
    stop();
}

bool XServer::start(const Options& options, QString* error)
{
    // A local string lets the rest of the method write *error without checking for null.
    QString localError;
    if (!error)
        error = &localError;
    // Each start begins from scratch: a server and manager left from an earlier start are stopped
    // first.
    stop();
    *error = unavailableReason(options);
    if (!error->isEmpty())
        return false;

    m_server.setChildProcessModifier(dieWithParent);
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: the server picks a free display and writes its number once
    // it accepts clients. -noreset: it would reset when its last client goes.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                    QStringLiteral("0"), options.screen});
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads until a newline arrives (the display number is complete), the deadline passes, or Xvfb
    // exits. For example, output "7\n" gives display ":7".
    while (!out.contains('\n') && t.elapsed() < options.readyTimeoutMs &&
           m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(200);
        out += m_server.readAllStandardOutput();
    }
    const QString number = QString::fromLatin1(out).trimmed();
    // Nothing read means Xvfb exited or timed out, and its stderr is attached to explain why.
    if (number.isEmpty()) {
        *error = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        stop();
        return false;
    }
    m_display = QLatin1Char(':') + number;

    if (options.windowManager.isEmpty())
        return true;
    prepareChild(m_windowManager);
    m_windowManager.setProcessChannelMode(QProcess::SeparateChannels);
    m_windowManager.start(options.windowManager, options.windowManagerArgs);
    if (!m_windowManager.waitForStarted(options.readyTimeoutMs) ||
        !waitForWindowManager(int(std::max<qint64>(1000, options.readyTimeoutMs - t.elapsed())), error)) {
        // A message already set by waitForWindowManager is kept; only a failed launch gets the
        // generic one.
        if (error->isEmpty())
            *error = QStringLiteral("%1 did not start").arg(options.windowManager);
        stop();
        return false;
    }
    return true;
}

bool XServer::waitForWindowManager(int timeoutMs, QString* error)
{
    const QByteArray display = m_display.toLatin1();
    int screen = 0;
    // Opens a connection of its own, separate from any XTestClient, and closes it before
    // returning.
    xcb_connection_t* c = xcb_connect(display.constData(), &screen);
    const std::uint32_t root = xcb_connection_has_error(c) ? 0 : rootOf(c, screen);
    bool ready = false;
    if (root) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Selecting property changes on the root turns the manager's _NET_SUPPORTING_WM_CHECK
        // update into an event, which wakes the wait and reruns the check.
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        const std::uint32_t check = xcbInternAtom(c, "_NET_SUPPORTING_WM_CHECK");
        const auto running = [&] { return m_windowManager.state() == QProcess::Running; };
        QElapsedTimer t;
        t.start();
        ready = waitForEvent(
            c, timeoutMs, [&] { return windowProperty(c, root, check) != 0; }, {}, running);
        // A window mapped while the manager still sets itself up may never be
        // managed: ready once a probe window gets mapped through it.
        bool managed = false;
        // Each try creates a 1x1 window, maps it and waits up to a second for its MapNotify. While
        // a manager redirects maps, that event only arrives once the manager has mapped the
        // window. The probe is destroyed either way, and tries repeat until one succeeds, the
        // timeout passes or the manager exits.
        while (ready && !managed && running() && t.elapsed() < timeoutMs) {
            const xcb_visualid_t visual = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_visual;
            const std::uint32_t probe = xcb_generate_id(c);
            const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              visual, XCB_CW_EVENT_MASK, &structure);
            xcb_map_window(c, probe);
            xcb_flush(c);
            managed = waitForEvent(c, 1000, {}, [&](const xcb_generic_event_t* e) {
                // Masking with 0x7F clears the bit X sets on events delivered through SendEvent,
                // so those still match the type.
                return (e->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                       reinterpret_cast<const xcb_map_notify_event_t*>(e)->window == probe;
            });
            xcb_destroy_window(c, probe);
            xcb_flush(c);
        }
        ready = ready && managed;
    }
    xcb_disconnect(c);
    // The manager's stderr can be read here because its channels were kept separate.
    if (!ready)
        *error = QStringLiteral("the window manager did not take the screen: ") +
                 QString::fromLocal8Bit(m_windowManager.readAllStandardError());
    return ready;
}

void XServer::stop()
{
    // The manager is stopped first, while its display still exists. Each process gets 5 s to end
    // after terminate before it is killed.
    for (QProcess* p : {&m_windowManager, &m_server}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // An empty display makes isRunning() false until the next successful start.
    m_display.clear();
}

bool XServer::isRunning() const
{
    return m_server.state() == QProcess::Running && !m_display.isEmpty();
}

QProcessEnvironment XServer::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_display);
    // With WAYLAND_DISPLAY removed and QT_QPA_PLATFORM forced to xcb, a Qt child lands on this X
    // display rather than the session's own.
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return base;
}

void XServer::prepareChild(QProcess& process) const
{
    process.setProcessEnvironment(environment());
    process.setChildProcessModifier(dieWithParent);
}

// ---- XTestClient ----

XTestClient::XTestClient(const QString& display)
{
    const QByteArray name = display.toLatin1();
    int screen = 0;
    m_conn = xcb_connect(name.constData(), &screen);
    // On a failed connection m_root stays 0, so isConnected() is false. m_conn is still kept, and
    // the destructor disconnects it.
    if (xcb_connection_has_error(m_conn))
        return;
    m_root = rootOf(m_conn, screen);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Root property changes are selected so that activate()'s wait wakes when _NET_ACTIVE_WINDOW
    // changes.
    xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
}

XTestClient::~XTestClient()
{
    if (m_conn)
        xcb_disconnect(m_conn);
}

bool XTestClient::isConnected() const
{
    return m_conn && !xcb_connection_has_error(m_conn) && m_root;
}

std::uint32_t XTestClient::atom(const char* name)
{
    return xcbInternAtom(m_conn, name);
}

bool XTestClient::hasWindowManager()
{
    return windowProperty(m_conn, m_root, atom("_NET_SUPPORTING_WM_CHECK")) != 0;
}

std::uint32_t XTestClient::createWindow(const QString& title, TitleProperties properties)
{
    if (!isConnected())
        return 0;
    // The background pixel and the visual come from the setup's first screen.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
    const std::uint32_t window = xcb_generate_id(m_conn);
    // Values follow the bit order of the value mask, BACK_PIXEL before EVENT_MASK, as xcb
    // requires.
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, window, m_root, 10, 10, 320, 200, 1,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    // With WmNameOnly, WM_NAME is the window's only title property.
    if (properties == TitleProperties::Both) {
        const QByteArray utf8 = title.toUtf8();
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            std::uint32_t(utf8.size()), utf8.constData());
    }
    // User time 0: the window manager does not give the new window the focus
    // on its own, some time after the map; only activate() moves it.
    const std::uint32_t userTime = 0;
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1,
                        &userTime);
    // toLatin1 replaces characters outside Latin-1, so WM_NAME can differ from _NET_WM_NAME for
    // such titles.
    const QByteArray latin1 = title.toLatin1();
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        std::uint32_t(latin1.size()), latin1.constData());
    xcb_map_window(m_conn, window);
    xcb_flush(m_conn);
    // StructureNotify on the window brings its MapNotify. With a manager the map is redirected, so
    // the event means the manager has taken the window.
    const bool mapped = waitForEvent(m_conn, 10000, {}, [&](const xcb_generic_event_t* e) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(e);
        return (e->response_type & 0x7F) == XCB_MAP_NOTIFY && map->window == window;
    });
    // A window not mapped within 10 s is destroyed and reported as 0.
    if (!mapped) {
        destroyWindow(window);
        return 0;
    }
    return window;
}

void XTestClient::destroyWindow(std::uint32_t window)
{
    // The destroy is checked and waited on, so the request has been processed before this returns.
    // Its error is not reported.
    XcbReply<xcb_generic_error_t> error(xcb_request_check(m_conn, xcb_destroy_window_checked(m_conn, window)));
}

bool XTestClient::activate(std::uint32_t window, int timeoutMs)
{
    if (!hasWindowManager()) {
        // Without a manager the focus is set directly and read back at once. If the window goes
        // away, the focus reverts to its parent.
        xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
        return focus && focus->focus == window;
    }
    const std::uint32_t active = atom("_NET_ACTIVE_WINDOW");
    xcb_client_message_event_t msg{};
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = window;
    msg.type = active;
    msg.data.data32[0] = 2; // from a pager: the window manager does not second-guess it
    msg.data.data32[1] = XCB_CURRENT_TIME;
    // The message is sent to the root with the substructure masks, so the manager, which selects
    // redirect on the root, receives it.
    xcb_send_event(m_conn, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&msg));
    xcb_flush(m_conn);
    // Success means the manager has published the window as the root's _NET_ACTIVE_WINDOW, and
    // root property events wake the check.
    return waitForEvent(m_conn, timeoutMs, [&] { return windowProperty(m_conn, m_root, active) == window; });
}

QByteArray XTestClient::property(std::uint32_t window, const char* name, QByteArray* typeName)
{
    XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        m_conn, xcb_get_property(m_conn, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr));
    if (typeName)
        typeName->clear();
    // Only 8-bit formats are returned. A 32-bit property or an absent one gives empty bytes, with
    // typeName already cleared.
    if (!r || r->format != 8)
        return {};
    // A type of 0 (None) leaves typeName empty.
    if (typeName && r->type) {
        XcbReply<xcb_get_atom_name_reply_t> n(
            xcb_get_atom_name_reply(m_conn, xcb_get_atom_name(m_conn, r->type), nullptr));
        if (n)
            *typeName = QByteArray(xcb_get_atom_name_name(n.get()), xcb_get_atom_name_name_length(n.get()));
    }
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())),
                      xcb_get_property_value_length(r.get()));
}

QString XTestClient::netWmName(std::uint32_t window)
{
    return QString::fromUtf8(property(window, "_NET_WM_NAME"));
}

QString XTestClient::wmName(std::uint32_t window)
{
    QByteArray type;
    const QByteArray bytes = property(window, "WM_NAME", &type);
    // STRING is decoded as Latin-1. Any other type, for example UTF8_STRING, is decoded as UTF-8.
    return type == "STRING" ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}
