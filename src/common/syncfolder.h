#pragma once

#include <QString>

// A file created or replaced in `folder` keeps its name through a power cut
// only once the folder itself is synced; its contents need their own sync.
void syncFolder(const QString& folder);
