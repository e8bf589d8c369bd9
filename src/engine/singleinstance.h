#pragma once

// One Pegelwart per user: a lock file in a folder of the user's own (see
// AppPaths::runtimeDir), made so before the lock is taken. A lock left
// behind by a crashed run is taken over. Beside the lock the running one
// listens on a local socket, so a second start can ask it to come to the
// front instead of leaving the user to find it.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class LocalListener;
class StreamSocket;

struct InstanceLock
{
    std::unique_ptr<QLockFile> lock;  // held while the tool runs; empty when not taken
    bool otherInstance = false;  // another running Pegelwart holds it
};

QString instanceLockFile(const QString& runtimeDir);
QString instanceSocketFile(const QString& runtimeDir);
InstanceLock TakeInstanceLock(const QString& runtimeDir);

// Asks the running Pegelwart of this user to come to the front. True once it
// has answered; false when nobody listens, the listener belongs to another
// user, or no answer came within `timeoutMs`. Runs the event loop meanwhile.
bool AskRunningInstanceToShow(const QString& runtimeDir, int timeoutMs = 3000);

// The running one's side: accepts the request of a second start of the same
// user and answers it.
class InstanceServer final : public QObject
{
    Q_OBJECT

public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Only call while holding the lock: a socket file left there is stale and is replaced.
    bool listen(const QString& runtimeDir);

signals:
    void showRequested();

private:
    void serve(StreamSocket* socket);

    LocalListener* m_server;
};
