#include "common/paths.h"

#include <QDir>

namespace {

QString envPath(const char* name)
{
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
    if (p.runtimeDir.isEmpty() || !QDir(p.runtimeDir).exists())
        p.runtimeDir = QDir::tempPath();
    return p;
}

QString AppPaths::registryFolder() const
{
    return configHome + QStringLiteral("/pegelwart/registry");
}

QString AppPaths::appPath() const
{
    const QString path = dataHome + QStringLiteral("/pegelwart/");
    QDir().mkpath(path);
    return path;
}

QString AppPaths::autostartFolder() const
{
    return configHome + QStringLiteral("/autostart");
}
