#pragma once

// Other programs' windows on an X11 display, through a connection of our own.
// The front window is the root's _NET_ACTIVE_WINDOW; without a window manager
// that keeps it, the top-level that holds the input focus. Titles are read
// from _NET_WM_NAME (UTF-8), else WM_NAME, and written to both.

#include "titlebar/windowsystem.h"

#include <QByteArray>

#include <cstdint>

struct xcb_connection_t;

class X11WindowSystem final : public WindowSystem
{
public:
    // Connects to `display` (":1"), by default the one DISPLAY names.
    explicit X11WindowSystem(const QByteArray& display = {});
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    // False when the display could not be reached or the connection broke.
    bool isConnected() const;

    WindowHandle foregroundWindow() override;
    QString windowTitle(WindowHandle window) override;
    void setWindowTitle(WindowHandle window, const QString& title) override;

    // Returns once the X server has carried out every request sent so far, so
    // that other clients see the titles set.
    void sync() override;

    // Replies waited for so far: what one refresh costs the X server.
    quint64 roundTrips() const { return m_roundTrips; }

private:
    // Errors of earlier requests whose windows have gone arrive as events; we
    // select none, so whatever is queued is dropped.
    void dropQueuedEvents();
    WindowHandle topLevelOf(std::uint32_t window);

    xcb_connection_t* m_conn = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_netActiveWindow = 0;
    std::uint32_t m_netWmName = 0;
    std::uint32_t m_utf8String = 0;
    std::uint32_t m_compoundText = 0;
    quint64 m_roundTrips = 0;
};
