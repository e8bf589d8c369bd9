/*
 * Talks to the X server through its own xcb connection. The constructor finds the screen's root
 * and interns the atoms, and isConnected gates every public call on that setup having worked.
 * Reads send their requests together, so each answer costs one round trip counted in m_roundTrips,
 * and drop queued events first; titles come back cut to whole UTF-8 characters.
 */
#include "titlebar/desktop/x11windowsystem.h"

#include "titlebar/desktop/xcbreply.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Enough 32-bit units for kTitleReadChars characters of four UTF-8 bytes each.
constexpr std::uint32_t kTitleReadUnits = (WindowSystem::kTitleReadChars * 4 + 3) / 4 + 1;

// A reading cut by the length limit may end inside a UTF-8 sequence: drop the
// incomplete one rather than decode it into a replacement character.
QByteArray wholeUtf8Sequences(const QByteArray& bytes)
{
    qsizetype lead = bytes.size();
    int continuation = 0;
    // Walks back over at most four continuation bytes (10xxxxxx). Example: a reading ending in E2
    // 82 stops at E2 with one continuation; E2 needs two, so both bytes are dropped.
    while (lead > 0 && continuation < 4 && (uchar(bytes.at(lead - 1)) & 0xC0) == 0x80) {
        --lead;
        ++continuation;
    }
    if (lead == 0)
        return bytes;
    const uchar first = uchar(bytes.at(lead - 1));
    const int needed = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    if (first >= 0xC0 && continuation < needed)
        return bytes.left(lead - 1);
    return bytes;
}

} // namespace

X11WindowSystem::X11WindowSystem(const QByteArray& display)
{
    int screenNumber = 0;
    // A null display name lets xcb take the one DISPLAY names; screenNumber receives the screen
    // that name selects.
    m_conn = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(m_conn))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    // A screen number beyond the server's screens leaves m_root at 0, which isConnected reports as
    // not connected.
    if (!it.rem)
        return;
    m_root = it.data->root;

    const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "COMPOUND_TEXT"};
    std::uint32_t* atoms[] = {&m_netActiveWindow, &m_netWmName, &m_utf8String, &m_compoundText};
    xcb_intern_atom_cookie_t cookies[4];
    // All four requests go out before any reply is awaited, so interning costs one round trip
    // rather than four; an atom without a reply stays 0.
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_intern_atom(m_conn, 0, std::uint16_t(qstrlen(names[i])), names[i]);
    for (int i = 0; i < 4; ++i) {
        XcbReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(m_conn, cookies[i], nullptr));
        *atoms[i] = r ? r->atom : 0;
    }
}

X11WindowSystem::~X11WindowSystem()
{
    if (m_conn)
        xcb_disconnect(m_conn);
}

bool X11WindowSystem::isConnected() const
{
    // UTF8_STRING is required because every title write uses it; the other atoms may be 0 here.
    return m_conn && !xcb_connection_has_error(m_conn) && m_root != 0 && m_utf8String != 0;
}

void X11WindowSystem::dropQueuedEvents()
{
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn))
        std::free(e);
}

WindowHandle X11WindowSystem::foregroundWindow()
{
    if (!isConnected())
        return 0;
    dropQueuedEvents();
    // The focus is asked with the active window, so the fall-back costs no
    // round trip of its own.
    const auto activeCookie = xcb_get_property(m_conn, 0, m_root, m_netActiveWindow, XCB_ATOM_WINDOW, 0, 1);
    const auto focusCookie = xcb_get_input_focus(m_conn);
    ++m_roundTrips;
    XcbReply<xcb_get_property_reply_t> active(xcb_get_property_reply(m_conn, activeCookie, nullptr));
    // The property must hold exactly one 32-bit window id, four bytes; anything else, including an
    // empty property, falls back to the input focus.
    if (active && active->type == XCB_ATOM_WINDOW && active->format == 32 &&
        xcb_get_property_value_length(active.get()) == 4) {
        // The unused focus reply is discarded so that xcb does not keep it waiting.
        xcb_discard_reply(m_conn, focusCookie.sequence);
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(active.get()));
    }
    XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(m_conn, focusCookie, nullptr));
    // No focus, focus following the pointer, or the root itself means no window the user works in.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == m_root)
        return 0;
    return topLevelOf(focus->focus);
}

WindowHandle X11WindowSystem::topLevelOf(std::uint32_t window)
{
    // Up to the child of the root: the top-level, as far as the X server knows.
    for (int depth = 0; depth < 64; ++depth) {
        // Each level is one query-tree round trip; after 64 levels, or when the window vanishes,
        // the result is 0.
        ++m_roundTrips;
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, window), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == m_root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
    return 0;
}

QString X11WindowSystem::windowTitle(WindowHandle window)
{
    if (!isConnected() || window == 0 || window > 0xFFFFFFFFu)
        return {};
    dropQueuedEvents();
    const auto w = std::uint32_t(window);
    // Both asked at once: one round trip whichever answers.
    const auto netCookie = xcb_get_property(m_conn, 0, w, m_netWmName, m_utf8String, 0, kTitleReadUnits);
    const auto icccmCookie = xcb_get_property(m_conn, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                              kTitleReadUnits);
    ++m_roundTrips;
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> net(xcb_get_property_reply(m_conn, netCookie, &error));
    // A failing request, for example on a window that has gone, yields an error object instead of
    // a reply; it is freed and the reply treated as missing.
    std::free(error);
    if (net && net->type == m_utf8String && net->format == 8 && xcb_get_property_value_length(net.get()) > 0) {
        xcb_discard_reply(m_conn, icccmCookie.sequence);
        QByteArray bytes(static_cast<const char*>(xcb_get_property_value(net.get())),
                         xcb_get_property_value_length(net.get()));
        bytes.truncate(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
        // bytes_after above zero means the property is longer than the kTitleReadUnits read, so
        // the cut may have split a character.
        return QString::fromUtf8(net->bytes_after ? wholeUtf8Sequences(bytes) : bytes);
    }
    error = nullptr;
    XcbReply<xcb_get_property_reply_t> icccm(xcb_get_property_reply(m_conn, icccmCookie, &error));
    std::free(error);
    if (!icccm || icccm->format != 8 || xcb_get_property_value_length(icccm.get()) <= 0)
        return {};
    QByteArray bytes(static_cast<const char*>(xcb_get_property_value(icccm.get())),
                     xcb_get_property_value_length(icccm.get()));
    bytes.truncate(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    // STRING and COMPOUND_TEXT are decoded as Latin-1; any other 8-bit type is taken as UTF-8.
    if (icccm->type == XCB_ATOM_STRING || icccm->type == m_compoundText)
        return QString::fromLatin1(bytes); // compound text: its Latin-1 part
    return QString::fromUtf8(icccm->bytes_after ? wholeUtf8Sequences(bytes) : bytes);
}

void X11WindowSystem::setWindowTitle(WindowHandle window, const QString& title)
{
    if (!isConnected() || window == 0 || window > 0xFFFFFFFFu)
        return;
    const auto w = std::uint32_t(window);
    const QByteArray utf8 = title.toUtf8();
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, w, m_netWmName, m_utf8String, 8, std::uint32_t(utf8.size()),
                        utf8.constData());
    // WM_NAME is Latin-1 by its definition; a title beyond it goes as UTF-8,
    // which every current reader of WM_NAME understands.
    bool latin1 = true;
    // A character outside the BMP arrives as surrogates at or above 0xD800, so it makes the title
    // non-Latin-1.
    for (const QChar c : title)
        latin1 = latin1 && c.unicode() < 0x100;
    if (latin1) {
        const QByteArray l1 = title.toLatin1();
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            std::uint32_t(l1.size()), l1.constData());
    } else {
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, m_utf8String, 8,
                            std::uint32_t(utf8.size()), utf8.constData());
    }
    xcb_flush(m_conn);
}

void X11WindowSystem::sync()
{
    if (!isConnected())
        return;
    // The input-focus request serves only as a round trip: its reply arrives after the server has
    // handled every earlier request, and XcbReply frees it unread.
    XcbReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
}
