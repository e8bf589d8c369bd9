#pragma once

// The few sockets the program needs (the router's HTTP and search, the
// daytime host, the single-instance socket) on the plain system calls and
// Qt Core's event loop. A general network library would be mapped, with its
// Kerberos and proxy dependencies, into every run for them, though most runs
// never open a socket of this kind.

#include <QBasicTimer>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>

class QSocketNotifier;

// An IPv4 or IPv6 address, as written in digits; null for anything else.
class IpAddress
{
public:
    IpAddress() = default;
    explicit IpAddress(const QString& text);
    static IpAddress fromSockaddr(const sockaddr* address, socklen_t length);

    bool isNull() const { return m_family == AF_UNSPEC; }
    bool isIPv6() const { return m_family == AF_INET6; }
    QString toString() const;
    // The same host: an IPv4 address equals its IPv4-mapped IPv6 form.
    bool operator==(const IpAddress& other) const;

    // As the kernel takes it, with `port`; the length, 0 for a null address.
    socklen_t toSockaddr(quint16 port, sockaddr_storage& out) const;

private:
    int m_family = AF_UNSPEC;
    unsigned char m_bytes[16] = {};
};

// A connected stream: TCP to an address or a host name, or a local socket.
// Signals come from the event loop, never from within the call that caused
// them. What came before the peer closed stays readable after disconnected().
class StreamSocket final : public QObject
{
    Q_OBJECT

public:
    // Why failed() was said.
    enum class Failure {
        None,
        NameUnknown, // the name has no address, or no name server answered
        Unreachable, // every address refused or is unreachable
        TimedOut,    // no connection within the time given to connect
    };
    Q_ENUM(Failure)
    // The time a connection may take, the name's lookup included.
    static constexpr std::chrono::milliseconds DefaultConnectTimeout{10000};
    // Name lookups run on at most this many threads of the socket layer,
    // named "name lookup"; further ones wait for a free one.
    static constexpr int MaxLookupThreads = 2;

    explicit StreamSocket(QObject* parent = nullptr);
    ~StreamSocket() override;

    // The addresses of a name are looked up away from the event loop and tried
    // in turn. All of it within `timeout`, or failed() with Failure::TimedOut.
    void connectToHost(const QString& host, quint16 port,
                       std::chrono::milliseconds timeout = DefaultConnectTimeout);
    void connectTo(const IpAddress& address, quint16 port,
                   std::chrono::milliseconds timeout = DefaultConnectTimeout);
    void connectToPath(const QString& path);
    // An accepted connection, connected already.
    static StreamSocket* adopt(int fd, QObject* parent);

    bool isConnected() const { return m_state == State::Connected; }
    // Why the last attempt failed; None while it runs or when it succeeded.
    Failure failure() const { return m_failure; }
    int descriptor() const { return m_fd; }

    // What came and was not read yet.
    const QByteArray& buffered() const { return m_in; }
    qint64 bytesAvailable() const { return m_in.size(); }
    QByteArray read(qint64 max);
    QByteArray readAll();

    // Sent as far as the kernel takes it now, the rest as it drains; before
    // the connection is made, once it is.
    void write(const QByteArray& data);
    // Closes once everything written is sent, then says disconnected().
    void closeAfterWriting();
    // Closes at once; nothing more is said.
    void abort();

    // Drops the lookups that wait for a thread and waits for those that run
    // (each ends by the resolver's own time-out). Runs when the application
    // object goes; their sockets hear of them from the event loop, if they
    // still want them.
    static void finishLookups();

signals:
    void connected();
    void readyRead();
    // The peer closed, or reset the connection after it was made.
    void disconnected();
    // No connection was made: failure() says why.
    void failed();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    enum class State { Unconnected, LookingUp, Connecting, Connected, Closing };
    struct Lookup;

    void lookedUp();
    void tryNextAddress();
    bool open(const sockaddr* address, socklen_t length, int family);
    void writable();
    void readable();
    void flushOut();
    void endWith(void (StreamSocket::*signal)());
    void fail(Failure why);
    void closeNow();

    State m_state = State::Unconnected;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    std::shared_ptr<Lookup> m_lookup;
    std::unique_ptr<QSocketNotifier> m_lookupNotifier;
    QList<IpAddress> m_addresses; // still to try
    quint16 m_port = 0;
    QByteArray m_in;
    QByteArray m_out;
    quint64 m_generation = 0; // counts closes, so a close's signal is not said for a later connection
    Failure m_failure = Failure::None;
    QBasicTimer m_connectTimer;
};

// Accepts local connections on a socket file only its owner may use.
class LocalListener final : public QObject
{
    Q_OBJECT

public:
    explicit LocalListener(QObject* parent = nullptr);
    ~LocalListener() override;

    // A file already at `path` is replaced.
    bool listen(const QString& path);

signals:
    // `socket` belongs to the receiver.
    void accepted(StreamSocket* socket);

private:
    void acceptAll();

    int m_fd = -1;
    QString m_path;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// UDP on IPv4, bound to a port of the kernel's choice on every interface.
class DatagramSocket final : public QObject
{
    Q_OBJECT

public:
    struct Datagram
    {
        QByteArray data;
        IpAddress sender;
        bool truncated = false; // longer than asked for
    };

    explicit DatagramSocket(QObject* parent = nullptr);
    ~DatagramSocket() override;

    bool bind();
    bool setMulticastTtl(int ttl);
    bool send(const QByteArray& data, const IpAddress& to, quint16 port);
    // The next datagram waiting, its first `max` bytes; nothing when none waits.
    std::optional<Datagram> receive(qsizetype max);

signals:
    void readyRead();

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
