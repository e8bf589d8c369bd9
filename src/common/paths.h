#pragma once

#include <QString>

// Where Pegelwart keeps its files. Everything is found through the XDG
// variables, so a test points them at a temporary folder.
struct AppPaths
{
    QString configHome;  // $XDG_CONFIG_HOME, default ~/.config
    QString dataHome;    // $XDG_DATA_HOME, default ~/.local/share
    // The folder of this user's own for the single-instance lock and its
    // socket: $XDG_RUNTIME_DIR where it is the user's own (owned by the user,
    // writable by nobody else), else <state home>/pegelwart, where the state
    // home is $XDG_STATE_HOME, default ~/.local/state. Never the shared temp
    // folder, where another user could plant the lock first. Not created
    // here: see makePrivateFolder.
    QString runtimeDir;

    static AppPaths fromEnvironment();

    // The file-backed registry hive: <configHome>/pegelwart/registry
    QString registryFolder() const;
    // appPath: <dataHome>/pegelwart/, with a trailing slash; created when missing.
    QString appPath() const;
    // XDG autostart folder: <configHome>/autostart
    QString autostartFolder() const;
};

// Whether `path` is a folder (not a link) owned by this user that no one
// else may write to.
bool isPrivateFolder(const QString& path);

// Makes `path` a folder of this user's own: created with mode 0700 where it
// is missing (its parents as usual); one of ours that group or others may
// write to is set to 0700. False, and nothing changed, where it is a link,
// not a folder, or owned by another user.
bool makePrivateFolder(const QString& path);
