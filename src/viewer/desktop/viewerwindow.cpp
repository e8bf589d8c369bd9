#include "viewer/desktop/viewerwindow.h"

// Out of line, so the class's type information and vtable live in the program.
ViewerWindow::~ViewerWindow() = default;
