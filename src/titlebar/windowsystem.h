#pragma once

// The desktop's windows as the title-bar overlay needs them: which window the
// user works in, and that window's title to read and to set. The X11 backend
// lives in titlebar/desktop/; where no program may see other programs' windows
// (Wayland, no display) the null backend stands in and the overlay stays idle.

#include <QString>
#include <QtGlobal>

// A top-level window of the desktop; 0 is no window.
using WindowHandle = quint64;

class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    // The top-level window the user works in, or 0 when there is none or the
    // desktop does not tell.
    virtual WindowHandle foregroundWindow() = 0;

    // The window's own title as the desktop holds it. Empty for a window
    // without a title, for one that no longer exists and for 0. A backend may
    // stop reading after kTitleReadChars characters, but only ever returns
    // whole characters.
    virtual QString windowTitle(WindowHandle window) = 0;

    // Gives the window a new title. A window that has gone meanwhile is not an
    // error; nothing is reported back.
    virtual void setWindowTitle(WindowHandle window, const QString& title) = 0;

    // Returns once the desktop has carried out every change asked for so far,
    // so that other programs see it even if this one ends right after.
    virtual void sync() {}

    // The most characters of a title the overlay keeps; a backend reads at
    // least this many.
    static constexpr int kTitleReadChars = 254;
};

// No windows at all: the overlay finds no front window and touches nothing.
class NullWindowSystem final : public WindowSystem
{
public:
    WindowHandle foregroundWindow() override { return 0; }
    QString windowTitle(WindowHandle) override { return {}; }
    void setWindowTitle(WindowHandle, const QString&) override {}
};
