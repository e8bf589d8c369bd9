#include "engine/singleinstance.h"

#include <unistd.h>

QString instanceLockFile(const QString& runtimeDir)
{
    // The user's id in the name: without a runtime folder of its own the lock
    // lands in the shared temp folder, where another user's instance must not count.
    return runtimeDir + QStringLiteral("/pegelwart-%1.lock").arg(getuid());
}

InstanceLock TakeInstanceLock(const QString& runtimeDir)
{
    InstanceLock result;
    auto lock = std::make_unique<QLockFile>(instanceLockFile(runtimeDir));
    // The lock is held for the whole run, so its age says nothing: only a
    // lock whose process is gone counts as stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        result.lock = std::move(lock);
    } else {
        // A folder we may not write is no sign of another instance; the tool
        // then runs without the guard rather than not at all.
        result.otherInstance = lock->error() == QLockFile::LockFailedError;
    }
    return result;
}
