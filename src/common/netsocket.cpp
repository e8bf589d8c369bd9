/*
 * Implements small socket wrappers over plain POSIX calls, driven by Qt's event loop through
 * QSocketNotifiers. IpAddress holds a raw IPv4 or IPv6 address and converts it to and from text
 * and sockaddr form. StreamSocket connects by name, by address or by socket path. It resolves
 * names on a small thread pool, tries each address in turn, and then buffers reads and writes.
 * LocalListener hands each accepted Unix-domain connection over as an adopted StreamSocket, and
 * DatagramSocket sends and receives IPv4 UDP. StreamSocket's closing signals are queued through
 * endWith and tagged with a generation count, so each closeNow() cancels any signal still pending
 * from an earlier connection.
 */
#include "common/netsocket.h"

#include <QFile>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The 12 bytes that must open an IPv6 address for operator== to treat it as the same host as an
// IPv4 address whose 4 bytes follow them.
const unsigned char kV4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// At most this much is read per turn of the event loop, so a peer that
// floods cannot hold the loop.
constexpr qsizetype kReadPerTurn = 64 * 1024;

// Off, and deleted from the event loop: it may be the one whose signal runs now.
void dropNotifier(std::unique_ptr<QSocketNotifier>& notifier)
{
    // Null when nothing was made or it was dropped already, so a second call, as closeNow() after
    // writable() makes, does nothing.
    if (notifier) {
        notifier->setEnabled(false);
        // release() first so the unique_ptr no longer owns it; deleteLater() frees it once control
        // is back in the event loop, after any activated() call still on the stack returns.
        notifier.release()->deleteLater();
    }
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        // Resetting to -1 makes a second call a no-op and is what the m_fd >= 0 and m_fd < 0 tests
        // elsewhere read as closed.
        fd = -1;
    }
}

// The layer's lookup threads; used from the sockets' own thread only.
QThreadPool* g_lookupPool = nullptr;

// A plain function so it can be handed to qAddPostRoutine, which takes no captures.
void finishLookupsAtExit()
{
    StreamSocket::finishLookups();
}

QThreadPool* lookupPool()
{
    // Created on first use; finishLookups() sets g_lookupPool back to null, so a lookup after it
    // creates a new pool and registers the post routine again.
    if (!g_lookupPool) {
        g_lookupPool = new QThreadPool;
        g_lookupPool->setMaxThreadCount(StreamSocket::MaxLookupThreads);
        // No lookup may run on while the process ends: the application object
        // waits for them when it goes, and the end of the process when there is none.
        qAddPostRoutine(finishLookupsAtExit);
        // A function-local static whose destructor runs at normal process exit; finishLookups()
        // returns at once there if the post routine already deleted the pool.
        static const struct AtExit
        {
            ~AtExit() { StreamSocket::finishLookups(); }
        } atExit;
    }
    return g_lookupPool;
}

} // namespace

// Accepts only numeric forms that inet_pton parses, IPv4 tried first; otherwise m_family stays
// AF_UNSPEC and the address is null. Text containing '%', such as a scoped fe80::1%eth0, is
// refused, and the length test bounds the input before inet_pton sees it.
IpAddress::IpAddress(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    if (latin.contains('%') || latin.size() > INET6_ADDRSTRLEN)
        return;
    if (::inet_pton(AF_INET, latin.constData(), m_bytes) == 1)
        m_family = AF_INET;
    else if (::inet_pton(AF_INET6, latin.constData(), m_bytes) == 1)
        m_family = AF_INET6;
}

IpAddress IpAddress::fromSockaddr(const sockaddr* address, socklen_t length)
{
    IpAddress result;
    // The length test keeps the copy within what the caller says is valid; another family or a
    // short length gives a null address. The bytes are copied as stored, in network order.
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
        result.m_family = AF_INET;
        std::memcpy(result.m_bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    } else if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
        result.m_family = AF_INET6;
        std::memcpy(result.m_bytes, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    }
    return result;
}

QString IpAddress::toString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    // A null address or an inet_ntop failure both give an empty string; INET6_ADDRSTRLEN fits the
    // longest IPv6 text with its terminator.
    if (isNull() || !::inet_ntop(m_family, m_bytes, text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

bool IpAddress::operator==(const IpAddress& other) const
{
    // Same family: 4 bytes are compared for IPv4, 16 otherwise.
    if (m_family == other.m_family)
        return std::memcmp(m_bytes, other.m_bytes, m_family == AF_INET ? 4 : 16) == 0;
    const IpAddress& v4 = m_family == AF_INET ? *this : other;
    const IpAddress& v6 = m_family == AF_INET ? other : *this;
    return v4.m_family == AF_INET && v6.m_family == AF_INET6 &&
           std::memcmp(v6.m_bytes, kV4MappedPrefix, 12) == 0 && std::memcmp(v6.m_bytes + 12, v4.m_bytes, 4) == 0;
}

socklen_t IpAddress::toSockaddr(quint16 port, sockaddr_storage& out) const
{
    // The whole storage is zeroed first so unused fields such as sin_zero, flow info and scope id
    // are 0; callers pass the returned length to connect or sendto, not sizeof out.
    std::memset(&out, 0, sizeof out);
    if (m_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        // htons puts the port in network order: port 80 is stored as the bytes 0x00 0x50.
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, m_bytes, 4);
        return sizeof(sockaddr_in);
    }
    if (m_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, m_bytes, 16);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// A name lookup shared by the socket and the pool's task that runs it:
// either may end first. The task says it is done through the event counter,
// also when it is dropped without running; the socket stops listening to the
// counter when it no longer wants the answer.
struct StreamSocket::Lookup
{
    // The counter the pool task writes when it goes; the socket's m_lookupNotifier watches it.
    int eventFd = -1;
    // Cleared by closeNow(); a task that has not started yet then returns without looking up.
    std::atomic<bool> wanted{true};
    // Guards addresses, written on the pool thread and taken by lookedUp() on the socket's thread.
    std::mutex mutex;
    QList<IpAddress> addresses;

    // Runs when the last owner, the socket or the task's Done, lets go; ~Done writes before its
    // own shared_ptr member is released, so the fd is still open for that write.
    ~Lookup() { closeFd(eventFd); }
};

StreamSocket::StreamSocket(QObject* parent) : QObject(parent) {}

StreamSocket::~StreamSocket()
{
    // Stops the timer, notifiers and lookup; queued signal lambdas have this object as context, so
    // Qt discards them when it is deleted.
    closeNow();
}

// Wraps an already connected, non-blocking descriptor, which closeNow() will close from then on;
// the write notifier starts off and flushOut() turns it on only while output waits.
StreamSocket* StreamSocket::adopt(int fd, QObject* parent)
{
    auto* socket = new StreamSocket(parent);
    socket->m_fd = fd;
    socket->m_state = State::Connected;
    socket->m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(socket->m_readNotifier.get(), &QSocketNotifier::activated, socket, &StreamSocket::readable);
    socket->m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    socket->m_writeNotifier->setEnabled(false);
    connect(socket->m_writeNotifier.get(), &QSocketNotifier::activated, socket, &StreamSocket::writable);
    return socket;
}

void StreamSocket::connectToHost(const QString& host, quint16 port, std::chrono::milliseconds timeout)
{
    // Numeric host text skips the lookup; otherwise a single timer covers both the lookup and
    // every connection attempt.
    const IpAddress address(host);
    if (!address.isNull()) {
        connectTo(address, port, timeout);
        return;
    }
    // closeNow() first, so an earlier connection or lookup is dropped and its pending signals are
    // cancelled by the generation bump.
    closeNow();
    m_failure = Failure::None;
    m_port = port;
    m_state = State::LookingUp;
    // Clamped into int for QBasicTimer: a negative timeout becomes 0 and fires on the next loop
    // turn; a huge one is capped at INT_MAX ms.
    m_connectTimer.start(int(std::clamp<qint64>(timeout.count(), 0, INT_MAX)), this);
    auto lookup = std::make_shared<Lookup>();
    lookup->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without a counter the answer could never be heard of; fail() queues failed() rather than
    // emitting it now.
    if (lookup->eventFd < 0) {
        fail(Failure::NameUnknown);
        return;
    }
    // Rings the counter when the task goes, run or dropped.
    struct Done
    {
        explicit Done(std::shared_ptr<Lookup> l) : lookup(std::move(l)) {}
        // Not copyable, so the counter is written once per task.
        Done(const Done&) = delete;
        Done& operator=(const Done&) = delete;
        ~Done()
        {
            const quint64 one = 1;
            // Writing 1 makes the eventfd readable and wakes lookedUp(); the result is not
            // checked.
            [[maybe_unused]] const ssize_t n = ::write(lookup->eventFd, &one, sizeof one);
        }
        std::shared_ptr<Lookup> lookup;
    };
    // Done sits in a shared_ptr inside the lambda, so it is destroyed together with the task:
    // after running, or when pool->clear() drops it unrun. The name is captured as UTF-8 bytes the
    // task owns.
    lookupPool()->start([done = std::make_shared<Done>(lookup), name = host.toUtf8()] {
        Lookup& l = *done->lookup;
        // Skips the blocking lookup when the socket gave up before the task started; Done still
        // rings the counter, which nobody listens to any more.
        if (!l.wanted.load())
            return;
        // Named, so a look at the process tells its lookups from other threads.
        ::prctl(PR_SET_NAME, "name lookup");
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // AI_ADDRCONFIG returns IPv6 addresses only when the host has an IPv6 address configured,
        // and the same for IPv4.
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        QList<IpAddress> addresses;
        // Any lookup error leaves the list empty, which lookedUp() reports as NameUnknown.
        if (::getaddrinfo(name.constData(), nullptr, &hints, &found) == 0) {
            for (const addrinfo* a = found; a; a = a->ai_next) {
                const IpAddress one = IpAddress::fromSockaddr(a->ai_addr, a->ai_addrlen);
                // getaddrinfo may repeat an address; operator== also counts an IPv4-mapped form as
                // a repeat of its IPv4 address. First-seen order is kept.
                if (!one.isNull() && !addresses.contains(one))
                    addresses.append(one);
            }
            ::freeaddrinfo(found);
        }
        // Locked so lookedUp() never sees a half-moved list.
        const std::lock_guard<std::mutex> guard(l.mutex);
        l.addresses = std::move(addresses);
    });
    // Set after start(); the notifier lives on this thread, so its activation cannot arrive before
    // these lines run.
    m_lookup = lookup;
    m_lookupNotifier = std::make_unique<QSocketNotifier>(lookup->eventFd, QSocketNotifier::Read);
    connect(m_lookupNotifier.get(), &QSocketNotifier::activated, this, &StreamSocket::lookedUp);
}

void StreamSocket::finishLookups()
{
    // Clearing the global first makes a second call, the post routine and then the static
    // destructor, find null and return.
    QThreadPool* pool = std::exchange(g_lookupPool, nullptr);
    if (!pool)
        return;
    // clear() drops queued tasks, whose Done still rings each counter; waitForDone() then blocks
    // until running getaddrinfo calls return.
    pool->clear();
    pool->waitForDone();
    delete pool;
}

void StreamSocket::lookedUp()
{
    {
        // Reached only from m_lookupNotifier, so m_lookup is still set: closeNow() drops both
        // together.
        const std::lock_guard<std::mutex> guard(m_lookup->mutex);
        m_addresses = std::move(m_lookup->addresses);
    }
    // The eventfd is never read, so a level-triggered notifier would fire at every turn; dropping
    // it stops that.
    dropNotifier(m_lookupNotifier);
    // Releases the socket's share; the Lookup and its fd go when the task's Done goes too.
    m_lookup.reset();
    if (m_addresses.isEmpty()) {
        fail(Failure::NameUnknown);
        return;
    }
    tryNextAddress();
}

void StreamSocket::connectTo(const IpAddress& address, quint16 port, std::chrono::milliseconds timeout)
{
    closeNow();
    m_failure = Failure::None;
    m_port = port;
    // Same preparation as for a looked-up name, with one address to try.
    m_addresses = {address};
    m_connectTimer.start(int(std::clamp<qint64>(timeout.count(), 0, INT_MAX)), this);
    tryNextAddress();
}

void StreamSocket::timerEvent(QTimerEvent* event)
{
    // writable() stops the timer on success and closeNow() on every close, so firing means the
    // attempt is still unfinished.
    if (event->timerId() == m_connectTimer.timerId())
        fail(Failure::TimedOut);
    else
        QObject::timerEvent(event);
}

void StreamSocket::tryNextAddress()
{
    while (!m_addresses.isEmpty()) {
        // Addresses are consumed from the front: one whose socket or connect fails at once is
        // skipped, and one in progress returns to wait for writable(). An empty list ends in
        // Unreachable.
        const IpAddress address = m_addresses.takeFirst();
        sockaddr_storage to;
        const socklen_t length = address.toSockaddr(m_port, to);
        if (length && open(reinterpret_cast<const sockaddr*>(&to), length, to.ss_family))
            return;
    }
    fail(Failure::Unreachable);
}

void StreamSocket::connectToPath(const QString& path)
{
    // No timer: a local connect succeeds or fails at once, or finishes through writable().
    closeNow();
    m_failure = Failure::None;
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un to = {};
    to.sun_family = AF_UNIX;
    // sun_path needs room for a terminating NUL, so a name of exactly sizeof sun_path bytes is
    // refused; `to` was zeroed, so the byte after the copy is 0.
    if (name.size() >= qsizetype(sizeof to.sun_path) || name.isEmpty()) {
        fail(Failure::Unreachable);
        return;
    }
    std::memcpy(to.sun_path, name.constData(), size_t(name.size()));
    if (!open(reinterpret_cast<const sockaddr*>(&to), socklen_t(sizeof to), AF_UNIX))
        fail(Failure::Unreachable);
}

// Starts a connection; false when it failed at once.
bool StreamSocket::open(const sockaddr* address, socklen_t length, int family)
{
    // Non-blocking, so connect returns EINPROGRESS instead of waiting; any previous descriptor was
    // closed by closeNow() or writable() first.
    m_fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    int r;
    do
        r = ::connect(m_fd, address, length);
    while (r < 0 && errno == EINTR);
    // EINPROGRESS means the kernel carries on connecting; any other error fails only this address,
    // and the caller moves on.
    if (r < 0 && errno != EINPROGRESS) {
        closeFd(m_fd);
        return false;
    }
    // Connected or not, writable() hears of it from the event loop.
    m_state = State::Connecting;
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &StreamSocket::writable);
    return true;
}

void StreamSocket::writable()
{
    if (m_state == State::Connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        // SO_ERROR tells how a non-blocking connect ended once the socket turns writable; 0 means
        // connected.
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0) {
            // This address failed: its notifier and fd go before the next address reuses m_fd and
            // m_writeNotifier.
            dropNotifier(m_writeNotifier);
            closeFd(m_fd);
            tryNextAddress();
            return;
        }
        m_addresses.clear();
        m_connectTimer.stop();
        m_state = State::Connected;
        // The write notifier stays but is off; flushOut() turns it on only while m_out waits for
        // room.
        m_writeNotifier->setEnabled(false);
        m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &StreamSocket::readable);
        // A connected() handler may delete or close the socket; the QPointer and the state test
        // keep flushOut() from touching it then.
        const QPointer<StreamSocket> self(this);
        emit connected();
        if (!self || m_state != State::Connected)
            return;
    }
    // Data written before the connection was made goes out now.
    flushOut();
}

void StreamSocket::flushOut()
{
    while (!m_out.isEmpty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
        if (n > 0) {
            // Only what the kernel took is dropped: 10000 bytes queued and 4096 taken leaves 5904.
            m_out.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        // The peer is gone; reading says so, after what it sent before.
        m_out.clear();
    }
    m_writeNotifier->setEnabled(false);
    // m_out is empty here, so in Closing everything was sent: the write side is shut and
    // disconnected() queued.
    if (m_state == State::Closing) {
        ::shutdown(m_fd, SHUT_WR);
        endWith(&StreamSocket::disconnected);
    }
}

void StreamSocket::readable()
{
    char chunk[16 * 1024];
    qsizetype got = 0;
    bool ended = false;
    // Reads 16 KiB chunks until the kernel has no more or the per-turn limit is reached; data left
    // over keeps the level-triggered notifier active, so it is read on the next turn.
    while (got < kReadPerTurn) {
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_in.append(chunk, n);
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream, or an error such as a reset.
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // readyRead() comes before disconnected(), so a handler sees the last bytes before the close.
    if (got > 0) {
        const QPointer<StreamSocket> self(this);
        emit readyRead();
        // A handler may delete or abort the socket; m_fd < 0 means it was closed, and nothing more
        // is said.
        if (!self || m_fd < 0)
            return;
    }
    if (ended)
        endWith(&StreamSocket::disconnected);
}

QByteArray StreamSocket::read(qint64 max)
{
    // A negative max counts as 0, and a max past the buffer gives all of it: 10 bytes buffered
    // with max 100 returns the 10.
    const QByteArray part = m_in.first(std::min<qsizetype>(qsizetype(std::max<qint64>(max, 0)), m_in.size()));
    m_in.remove(0, part.size());
    return part;
}

QByteArray StreamSocket::readAll()
{
    return std::exchange(m_in, {});
}

void StreamSocket::write(const QByteArray& data)
{
    // While looking up or connecting, data is kept in m_out for writable() to send; with no
    // connection, or after closeAfterWriting(), it is dropped.
    if (m_state == State::Unconnected || m_state == State::Closing)
        return;
    m_out += data;
    if (m_state == State::Connected)
        flushOut();
}

void StreamSocket::closeAfterWriting()
{
    // Without a live connection there is nothing to flush, so it closes at once with no signal.
    if (m_state != State::Connected) {
        abort();
        return;
    }
    m_state = State::Closing;
    // If everything goes out now, flushOut() shuts down and queues disconnected(); otherwise the
    // write notifier finishes the job later.
    flushOut();
}

void StreamSocket::abort()
{
    closeNow();
    // Also drops unread input, unlike the closes through endWith(), which keep m_in readable.
    m_in.clear();
}

// The socket closed; `signal` follows from the event loop unless abort() or a
// new connection comes first.
void StreamSocket::endWith(void (StreamSocket::*signal)())
{
    // closeNow() bumps m_generation and the lambda captures the new value; any later closeNow()
    // bumps it again, so this signal is skipped after abort() or a new connect.
    closeNow();
    // Queued so the signal never comes from inside the call that closed the socket.
    QMetaObject::invokeMethod(
        this,
        [this, signal, generation = m_generation] {
            if (generation == m_generation)
                (this->*signal)();
        },
        Qt::QueuedConnection);
}

void StreamSocket::fail(Failure why)
{
    endWith(&StreamSocket::failed);
    // Set before the queued failed() can run, so failure() is right when the signal is heard.
    m_failure = why;
}

void StreamSocket::closeNow()
{
    // Can be called in any state and twice in a row, as each step tests or resets what it frees;
    // the generation bump comes first so every signal queued before is cancelled.
    ++m_generation;
    m_connectTimer.stop();
    dropNotifier(m_readNotifier);
    dropNotifier(m_writeNotifier);
    dropNotifier(m_lookupNotifier);
    if (m_lookup)
        m_lookup->wanted.store(false);
    m_lookup.reset();
    m_addresses.clear();
    // Unsent output is discarded; m_in is kept, so data that came before a close stays readable.
    m_out.clear();
    closeFd(m_fd);
    m_state = State::Unconnected;
}

LocalListener::LocalListener(QObject* parent) : QObject(parent) {}

LocalListener::~LocalListener()
{
    dropNotifier(m_notifier);
    // The file is removed only if this listener bound it, as m_fd is -1 otherwise.
    if (m_fd >= 0) {
        closeFd(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

bool LocalListener::listen(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // One socket per listener: a second listen() while one is open returns false.
    if (m_fd >= 0 || name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    ::unlink(name.constData());
    // The file gets the socket's own mode when bound: never a moment open to others.
    if (::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0 ||
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closeFd(m_fd);
        return false;
    }
    // The mode is set again by path; a failure here also removes the file bound above, so no
    // socket file is left behind.
    if (::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(m_fd, 8) != 0) {
        closeFd(m_fd);
        ::unlink(name.constData());
        return false;
    }
    m_path = path;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LocalListener::acceptAll);
    return true;
}

void LocalListener::acceptAll()
{
    for (;;) {
        // Accepts until the queue is empty, so one activation handles a burst; EINTR and
        // ECONNABORTED, a client gone before its turn, are retried, and any other error, EAGAIN
        // included, waits for the next activation.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Each socket is a child of the listener, so it is freed with the listener unless the
        // receiver reparents or deletes it.
        emit accepted(StreamSocket::adopt(fd, this));
    }
}

DatagramSocket::DatagramSocket(QObject* parent) : QObject(parent) {}

DatagramSocket::~DatagramSocket()
{
    dropNotifier(m_notifier);
    closeFd(m_fd);
}

bool DatagramSocket::bind()
{
    // Bound once; later calls keep the same port.
    if (m_fd >= 0)
        return true;
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the kernel choose; a socket() failure reaches closeFd with -1, which does
    // nothing.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        closeFd(m_fd);
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    // The notifier is level-triggered, so readyRead() fires again on each turn while a datagram
    // still waits.
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DatagramSocket::readyRead);
    return true;
}

bool DatagramSocket::setMulticastTtl(int ttl)
{
    // False before bind().
    return m_fd >= 0 && ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0;
}

bool DatagramSocket::send(const QByteArray& data, const IpAddress& to, quint16 port)
{
    sockaddr_storage address;
    const socklen_t length = to.toSockaddr(port, address);
    // Only IPv4 targets, as the socket is AF_INET; a null or IPv6 address is refused.
    if (m_fd < 0 || !length || address.ss_family != AF_INET)
        return false;
    ssize_t n;
    do
        n = ::sendto(m_fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address), length);
    while (n < 0 && errno == EINTR);
    // True only when the whole datagram was taken.
    return n == data.size();
}

std::optional<DatagramSocket::Datagram> DatagramSocket::receive(qsizetype max)
{
    if (m_fd < 0)
        return std::nullopt;
    Datagram d;
    d.data.resize(max);
    sockaddr_storage from = {};
    socklen_t fromLength = sizeof from;
    ssize_t n;
    // MSG_TRUNC makes recvfrom return the datagram's full length even when only max bytes fit:
    // 1500 sent with max 512 gives n 1500, truncated true and 512 bytes of data.
    do
        n = ::recvfrom(m_fd, d.data.data(), size_t(max), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    while (n < 0 && errno == EINTR);
    // No datagram waiting (EAGAIN) also lands here and gives nothing.
    if (n < 0)
        return std::nullopt;
    d.truncated = n > max;
    d.data.truncate(std::min<qsizetype>(n, max));
    // fromLength is what the kernel filled in, so fromSockaddr checks it against the family.
    d.sender = IpAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&from), fromLength);
    return d;
}
