/*
 * Derives the program's config, data and runtime folders from the XDG variables, falling back to
 * folders under home. It also checks and creates folders that only the current user owns and may
 * write. fromEnvironment takes the runtime folder from the environment only when isPrivateFolder
 * accepts it, and makePrivateFolder is what creates such a folder.
 */
#include "common/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString envPath(const char* name)
{
    // An unset or relative value gives an empty string, which callers treat as unset.
    const QString value = qEnvironmentVariable(name);
    // The XDG rules ignore relative paths.
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

} // namespace

AppPaths AppPaths::fromEnvironment()
{
    AppPaths p;
    const QString home = QDir::homePath();
    p.configHome = envPath("XDG_CONFIG_HOME");
    if (p.configHome.isEmpty())
        p.configHome = home + QStringLiteral("/.config");
    p.dataHome = envPath("XDG_DATA_HOME");
    if (p.dataHome.isEmpty())
        p.dataHome = home + QStringLiteral("/.local/share");
    p.runtimeDir = envPath("XDG_RUNTIME_DIR");
    // A runtime folder that is missing, a link, another user's, or writable by group or others is
    // passed over; the fallback is not checked here.
    if (p.runtimeDir.isEmpty() || !isPrivateFolder(p.runtimeDir)) {
        QString stateHome = envPath("XDG_STATE_HOME");
        if (stateHome.isEmpty())
            stateHome = home + QStringLiteral("/.local/state");
        p.runtimeDir = stateHome + QStringLiteral("/pegelwart");
    }
    return p;
}

QString AppPaths::registryFolder() const
{
    return configHome + QStringLiteral("/pegelwart/registry");
}

QString AppPaths::appPath() const
{
    const QString path = dataHome + QStringLiteral("/pegelwart/");
    // mkpath's result is not checked; the path is returned either way.
    QDir().mkpath(path);
    return path;
}

QString AppPaths::autostartFolder() const
{
    return configHome + QStringLiteral("/autostart");
}

namespace {

constexpr mode_t kOthersMayWrite = S_IWGRP | S_IWOTH;

} // namespace

bool isPrivateFolder(const QString& path)
{
    struct stat st = {};
    // lstat rather than stat, so a symbolic link to a folder fails S_ISDIR and is refused.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & kOthersMayWrite) == 0;
}

bool makePrivateFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const QString parent = QFileInfo(path).path();
    if (!QDir().mkpath(parent))
        return false;
    // EEXIST is accepted; the lstat below decides whether what exists is usable.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st = {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // Only group or other write bits force a chmod: 0750 stays as it is, and 0775 becomes 0700.
    if ((st.st_mode & kOthersMayWrite) != 0 && ::chmod(name.constData(), 0700) != 0)
        return false;
    return true;
}
