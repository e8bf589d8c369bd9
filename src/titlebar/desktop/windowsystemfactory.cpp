/*
 * Picks the window-system backend: X11 when the platform or, before a QGuiApplication exists, the
 * environment points at an X display and the connection works; otherwise the null backend.
 */
#include "titlebar/desktop/windowsystemfactory.h"

#include "titlebar/desktop/x11windowsystem.h"

#include <QGuiApplication>

std::unique_ptr<WindowSystem> createWindowSystem()
{
    bool x11 = false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    else
        x11 = !qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (x11) {
        auto windows = std::make_unique<X11WindowSystem>();
        if (windows->isConnected())
            return windows;
    }
    return std::make_unique<NullWindowSystem>();
}
