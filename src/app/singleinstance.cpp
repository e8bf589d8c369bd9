#include "app/singleinstance.h"

QString instanceLockFile(const QString& runtimeDir)
{
    return runtimeDir + QStringLiteral("/pegelwart.lock");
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
