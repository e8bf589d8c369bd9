// The entry points of the viewer module: everything else it uses, the log,
// the settings and the viewer's engine, it takes from the program that loads it.

#include "common/version.h"
#include "viewer/desktop/condatawindow.h"

#include <QByteArray>

#include <type_traits>

extern "C" {

Q_DECL_EXPORT const char* pegelwart_viewer_version()
{
    static const QByteArray version = programVersion().toUtf8();
    return version.constData();
}

Q_DECL_EXPORT ViewerWindow* pegelwart_create_viewer(const ViewerParts& parts)
{
    return new ConDataWindow(parts.log, parts.boxes, parts.clock, parts.settings);
}
}

// The types the program calls them by.
static_assert(std::is_same_v<decltype(&pegelwart_viewer_version), ViewerModuleVersion>);
static_assert(std::is_same_v<decltype(&pegelwart_create_viewer), CreateViewerWindow>);
