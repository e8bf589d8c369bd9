#pragma once

#include <QString>

// Where Pegelwart keeps its files. Everything is found through the XDG
// variables, so a test points them at a temporary folder.
struct AppPaths
{
    QString configHome;  // $XDG_CONFIG_HOME, default ~/.config
    QString dataHome;    // $XDG_DATA_HOME, default ~/.local/share
    QString runtimeDir;  // $XDG_RUNTIME_DIR, else the temp folder

    static AppPaths fromEnvironment();

    // The file-backed registry hive: <configHome>/pegelwart/registry
    QString registryFolder() const;
    // appPath: <dataHome>/pegelwart/, with a trailing slash; created when missing.
    QString appPath() const;
    // XDG autostart folder: <configHome>/autostart
    QString autostartFolder() const;
};
