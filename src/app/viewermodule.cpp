#include "app/viewermodule.h"

#include "common/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace ViewerModule {

namespace {

const QString kFile = QStringLiteral("pegelwart-viewer.so");

QString dlReason()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unbekannter Fehler");
}

} // namespace

QStringList defaultFolders()
{
    const QString own = QCoreApplication::applicationDirPath();
    // Kept as plain text in the program, where the package's check reads it.
    static constexpr char installed[] = PW_VIEWER_FROM_BINDIR;
    return {own, QDir::cleanPath(own + QLatin1Char('/') + QString::fromUtf8(installed))};
}

Result<std::unique_ptr<ViewerWindow>> createViewer(const QStringList& folders, const ViewerParts& parts)
{
    QString path;
    for (const QString& folder : folders) {
        const QString candidate = QDir(folder).absoluteFilePath(kFile);
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty())
        return Failure{kFile + QStringLiteral(" fehlt (gesucht in ") + folders.join(QStringLiteral(", ")) +
                       QLatin1Char(')')};

    // Every symbol bound now: a module that does not fit this program fails
    // here with the missing name, not later inside the window.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // The loader speaks English: our words first, its own after them.
    if (!handle)
        return Failure{QStringLiteral("Das Modul %1 lässt sich nicht laden (%2)").arg(path, dlReason())};
    const auto version = reinterpret_cast<ViewerModuleVersion>(dlsym(handle, kViewerModuleVersion));
    const auto create = reinterpret_cast<CreateViewerWindow>(dlsym(handle, kCreateViewerWindow));
    // A module that does not fit stays loaded like one that does: its start-up
    // code has run, and unloading it again would gain nothing.
    if (!version || !create)
        return Failure{path + QStringLiteral(" ist kein Modul des Pegelwarts")};
    const QString built = QString::fromUtf8(version());
    if (built != programVersion())
        return Failure{path + QStringLiteral(" gehört zu Version ") + built + QStringLiteral(", nicht zu ") +
                       programVersion()};
    return std::unique_ptr<ViewerWindow>(create(parts));
}

} // namespace ViewerModule
