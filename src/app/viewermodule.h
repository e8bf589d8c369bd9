#pragma once

// Loads the connection viewer's module (pegelwart-viewer.so) and builds the
// viewer through it. Looked for only in the program's own folders, never in
// the working folder or a folder named by the environment: beside the
// program (the build tree), then in the installed module folder.

#include "common/result.h"
#include "viewer/desktop/viewerwindow.h"

#include <QStringList>

#include <memory>

namespace ViewerModule {

// Beside the running program, then the installed folder relative to it.
QStringList defaultFolders();

// The viewer built by the module of the first folder that holds one; a module
// there that cannot be used is the failure, not a reason to look further.
// A loaded module stays loaded for the rest of the run.
Result<std::unique_ptr<ViewerWindow>> createViewer(const QStringList& folders, const ViewerParts& parts);

} // namespace ViewerModule
