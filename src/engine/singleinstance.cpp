#include "engine/singleinstance.h"

#include "common/netsocket.h"
#include "common/paths.h"

#include <QEventLoop>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kRequest = "show\n";
const QByteArray kAnswer = "shown\n";

// Without a runtime folder of its own the socket lands in the shared temp
// folder: whoever is at the other end must be this user, on both sides.
bool peerIsThisUser(const StreamSocket& socket)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    const int fd = socket.descriptor();
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == getuid();
}

} // namespace

QString instanceLockFile(const QString& runtimeDir)
{
    // The user's id in the name: without a runtime folder of its own the lock
    // lands in the shared temp folder, where another user's instance must not count.
    return runtimeDir + QStringLiteral("/pegelwart-%1.lock").arg(getuid());
}

QString instanceSocketFile(const QString& runtimeDir)
{
    return runtimeDir + QStringLiteral("/pegelwart-%1.socket").arg(getuid());
}

InstanceLock TakeInstanceLock(const QString& runtimeDir)
{
    InstanceLock result;
    // A folder another user owns or may write to could hold a lock planted
    // there to keep this user's program from starting: such a folder is not
    // used, and the tool runs without the guard rather than not at all.
    if (!makePrivateFolder(runtimeDir))
        return result;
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

bool AskRunningInstanceToShow(const QString& runtimeDir, int timeoutMs)
{
    StreamSocket socket;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    bool answered = false;
    QByteArray reply;
    // The socket's signals all come from the loop, none from within connectToPath().
    const auto finish = [&] { loop.quit(); };
    QObject::connect(&timeout, &QTimer::timeout, &loop, finish);
    QObject::connect(&socket, &StreamSocket::connected, &loop, [&] {
        if (!peerIsThisUser(socket)) {
            finish();
            return;
        }
        socket.write(kRequest);
    });
    QObject::connect(&socket, &StreamSocket::readyRead, &loop, [&] {
        reply += socket.readAll();
        if (reply.contains('\n')) {
            answered = reply == kAnswer;
            finish();
        }
    });
    QObject::connect(&socket, &StreamSocket::failed, &loop, finish);
    QObject::connect(&socket, &StreamSocket::disconnected, &loop, finish);
    timeout.start(timeoutMs);
    socket.connectToPath(instanceSocketFile(runtimeDir));
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    socket.abort();
    return answered;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), m_server(new LocalListener(this))
{
    connect(m_server, &LocalListener::accepted, this, &InstanceServer::serve);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& runtimeDir)
{
    return m_server->listen(instanceSocketFile(runtimeDir));
}

void InstanceServer::serve(StreamSocket* socket)
{
    connect(socket, &StreamSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A caller that never finishes its line is not waited for.
    QTimer::singleShot(5000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &StreamSocket::readyRead, this, [this, socket] {
        if (!socket->buffered().contains('\n')) {
            if (socket->bytesAvailable() > kRequest.size()) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        const QByteArray line = socket->read(socket->buffered().indexOf('\n') + 1);
        if (line != kRequest) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        emit showRequested();
        socket->write(kAnswer);
        socket->closeAfterWriting();
    });
}
