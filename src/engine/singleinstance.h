#pragma once

// One Pegelwart per user: a lock file in the runtime folder. A lock left
// behind by a crashed run is taken over.

#include <QLockFile>
#include <QString>

#include <memory>

struct InstanceLock
{
    std::unique_ptr<QLockFile> lock;  // held while the tool runs; empty when not taken
    bool otherInstance = false;  // another running Pegelwart holds it
};

QString instanceLockFile(const QString& runtimeDir);
InstanceLock TakeInstanceLock(const QString& runtimeDir);
