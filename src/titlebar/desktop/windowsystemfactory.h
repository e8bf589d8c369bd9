#pragma once

#include "titlebar/windowsystem.h"

#include <memory>

// The window system of the running desktop: X11 when Qt draws through xcb (or,
// before a QGuiApplication exists, when DISPLAY names a display and no Wayland
// session is running), otherwise the null one. Wayland gives no program
// another program's title, so there the overlay stays idle.
std::unique_ptr<WindowSystem> createWindowSystem();
