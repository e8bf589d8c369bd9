/*
 * Exercises the network layer's address parsing, stream, local and datagram sockets against real
 * peers built with Qt's own sockets. Each test drives a socket through its public calls and
 * watches its signals with QSignalSpy or counters, spinning the event loop until an outcome
 * arrives. main runs the whole suite inside network namespaces whose setup gives every name except
 * localhost a name server that never answers and blackholes a documentation-range subnet. Tests
 * that rely on that silence skip when the namespaces are absent. lookupThreads reads the process's
 * thread names to check how many lookup threads exist at a time.
 */
#include "common/netsocket.h"
#include "support/netns.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QUdpSocket>

#include <sys/stat.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Inside the test's namespaces: an address whose packets the peer drops
// without a word, and a name server there, so every name but localhost waits
// for the resolver's time-out (one second).
const char* const SilentAddress = "192.0.2.1";

// Whether the suite runs inside the namespaces that main prepares; tests with silent peers skip
// when this is false.
bool inNamespace()
{
    // Evaluated once per process by the static initialiser, so every later call returns the same
    // answer without asking the environment again.
    static const bool inside = NetNs::fromEnvironment() != nullptr;
    return inside;
}

// The socket layer's lookup threads now in this process.
int lookupThreads()
{
    // Each entry under /proc/self/task is one thread of this process, and its comm file holds the
    // thread's name.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    // A thread may end between the listing and the read; its comm then fails to open and it is
    // simply not counted.
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        // The kernel keeps at most 15 characters of a thread name, and "name lookup" fits whole,
        // so an exact comparison after trimming the newline is enough.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "name lookup")
            ++count;
    }
    return count;
}

} // namespace

class TestNetSocket : public QObject
{
    Q_OBJECT

private slots:
    // An empty "written" column means the text must give a null address. Only plain dotted IPv4
    // and unscoped IPv6 are accepted: "10.1", a zone suffix, a trailing blank, a host name or
    // empty text are all refused.
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written"); // empty: not an address
        QTest::newRow("v4") << "192.168.1.1" << "192.168.1.1";
        // IPv6 comes back in its compressed form: "fe80:0::1" is written as "fe80::1".
        QTest::newRow("v6") << "fe80:0::1" << "fe80::1";
        QTest::newRow("mapped") << "::ffff:10.0.0.1" << "::ffff:10.0.0.1";
        QTest::newRow("short v4") << "10.1" << "";
        QTest::newRow("name") << "localhost" << "";
        QTest::newRow("scoped") << "fe80::1%eth0" << "";
        QTest::newRow("trailing blank") << "10.0.0.1 " << "";
        QTest::newRow("empty") << "" << "";
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const IpAddress address(text);
        // Null exactly when the expected text is empty, and toString must then give empty text
        // too.
        QCOMPARE(address.isNull(), written.isEmpty());
        QCOMPARE(address.toString(), written);
    }

    // A v4-mapped IPv6 address (::ffff:a.b.c.d) equals the plain IPv4 one from either side. The
    // v4-compatible form ::a.b.c.d, a different host part and a null address do not.
    void mappedAddressIsTheSameHost()
    {
        const IpAddress v4(QStringLiteral("10.0.0.1"));
        QVERIFY(v4 == IpAddress(QStringLiteral("::ffff:10.0.0.1")));
        QVERIFY(IpAddress(QStringLiteral("::ffff:10.0.0.1")) == v4);
        QVERIFY(!(v4 == IpAddress(QStringLiteral("::ffff:10.0.0.2"))));
        QVERIFY(!(v4 == IpAddress(QStringLiteral("::10.0.0.1"))));
        QVERIFY(!(v4 == IpAddress()));
    }

    // A name looked up (localhost may come as ::1 first, where nobody
    // listens), a request written before the connection is made, and the
    // answer still readable once the peer has closed.
    void exchangeByName()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The peer answers once a whole line has arrived and then closes, so the client sees the
        // reply followed by an end.
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                if (peer->canReadLine()) {
                    peer->write("answer to " + peer->readLine());
                    peer->disconnectFromHost();
                }
            });
        });
        StreamSocket socket;
        QSignalSpy connected(&socket, &StreamSocket::connected);
        QSignalSpy ended(&socket, &StreamSocket::disconnected);
        QSignalSpy failed(&socket, &StreamSocket::failed);
        socket.connectToHost(QStringLiteral("localhost"), server.serverPort());
        // Written before any connection exists, so the socket must keep the bytes until it
        // connects.
        socket.write("question\n");
        // connected is delivered later from the event loop, never synchronously inside
        // connectToHost, even for a name that resolves at once.
        QCOMPARE(connected.size(), 0); // never from within the call
        QVERIFY(ended.wait(5000));
        QCOMPARE(connected.size(), 1);
        QCOMPARE(failed.size(), 0);
        // After the peer's close the socket is no longer connected, yet its received bytes stay
        // readable.
        QVERIFY(!socket.isConnected());
        QCOMPARE(socket.readAll(), QByteArray("answer to question\n"));
    }

    // The time-out is the socket's own, the name's lookup included.
    void noConnection_data()
    {
        // Each row gives the host, the time-out passed to connectToHost, the expected failure kind
        // and whether the silent namespace peers are needed.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<StreamSocket::Failure>("why");
        QTest::addColumn<bool>("needsNamespace");
        QTest::newRow("refused") << "127.0.0.1" << 10000 << StreamSocket::Failure::Unreachable << false;
        QTest::newRow("unknown name") << "no-such-host.invalid" << 10000 << StreamSocket::Failure::NameUnknown
                                      << false;
        // Packets to this address are blackholed, so only the socket's 500 ms timer can end the
        // attempt.
        QTest::newRow("silent address") << SilentAddress << 500 << StreamSocket::Failure::TimedOut << true;
        // The name server is silent and the resolver gives up only after one second, so the 300 ms
        // socket time-out must cover the lookup itself.
        QTest::newRow("silent name server") << "slow.example" << 300 << StreamSocket::Failure::TimedOut << true;
    }
    void noConnection()
    {
        QFETCH(QString, host);
        QFETCH(int, timeoutMs);
        QFETCH(StreamSocket::Failure, why);
        QFETCH(bool, needsNamespace);
        if (needsNamespace && !inNamespace())
            QSKIP("needs the test's network namespaces (root)");
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        StreamSocket socket;
        QSignalSpy failed(&socket, &StreamSocket::failed);
        QSignalSpy ended(&socket, &StreamSocket::disconnected);
        QElapsedTimer took;
        took.start();
        socket.connectToHost(host, port, std::chrono::milliseconds(timeoutMs));
        QVERIFY(failed.wait(15000));
        QCOMPARE(socket.failure(), why);
        // A failed attempt never also reports disconnected.
        QCOMPARE(ended.size(), 0);
        // For time-outs the wait must not end early; 50 ms of slack allows for timer granularity.
        if (why == StreamSocket::Failure::TimedOut)
            QVERIFY2(took.elapsed() >= timeoutMs - 50, qPrintable(QString::number(took.elapsed())));
    }

    // Many names at once wait for the layer's few lookup threads, and the
    // layer's end leaves none running.
    void lookupsStayWithinTheCap()
    {
        if (!inNamespace())
            QSKIP("needs the test's network namespaces (root)");
        // Starts from no lookup threads at all, so the sampled peak belongs to this test alone.
        StreamSocket::finishLookups();
        QTRY_COMPARE(lookupThreads(), 0);
        std::vector<std::unique_ptr<StreamSocket>> sockets;
        int failures = 0;
        for (int i = 0; i < 6; ++i) {
            sockets.push_back(std::make_unique<StreamSocket>());
            connect(sockets.back().get(), &StreamSocket::failed, this, [&failures] { ++failures; });
            // 30 s is far beyond the resolver's one-second wait, so each socket must fail with
            // NameUnknown rather than TimedOut.
            sockets.back()->connectToHost(QStringLiteral("name%1.example").arg(i), 80, 30s);
        }
        int most = 0;
        QTimer sample;
        // Sampling every 10 ms catches the peak number of lookup threads while the six names wait
        // on the silent server.
        connect(&sample, &QTimer::timeout, this, [&most] { most = std::max(most, lookupThreads()); });
        sample.start(10);
        QTRY_COMPARE_WITH_TIMEOUT(failures, 6, 20000);
        // A peak above zero proves the sampling saw the lookups run; the bound proves the excess
        // names queued instead of getting threads of their own.
        QVERIFY(most > 0);
        QVERIFY2(most <= StreamSocket::MaxLookupThreads, qPrintable(QString::number(most)));
        for (const auto& socket : sockets)
            QCOMPARE(socket->failure(), StreamSocket::Failure::NameUnknown);
        StreamSocket::finishLookups();
        // Qt's threads are detached: the last of each ends just after the wait.
        QTRY_COMPARE(lookupThreads(), 0);
    }

    // The lookup ends after its socket: nothing is said, nothing of the
    // socket is touched, and a socket still waiting hears its answer.
    void socketDeletedDuringItsLookup()
    {
        if (!inNamespace())
            QSKIP("needs the test's network namespaces (root)");
        // Clears leftover lookups so lookupThreads reflects this test's names only.
        StreamSocket::finishLookups();
        QTRY_COMPARE(lookupThreads(), 0);
        // A separate receiver keeps the counting lambdas' context alive while the socket itself is
        // deleted.
        QObject receiver;
        int said = 0;
        auto* doomed = new StreamSocket;
        // Any one of the three signals from the deleted socket would raise said.
        for (auto signal : {&StreamSocket::connected, &StreamSocket::failed, &StreamSocket::disconnected})
            connect(doomed, signal, &receiver, [&said] { ++said; });
        doomed->connectToHost(QStringLiteral("gone.example"), 80);
        QTRY_VERIFY(lookupThreads() > 0); // its lookup runs
        // Deleted while its lookup is still running, so the lookup's answer arrives with no socket
        // to deliver it to.
        delete doomed;
        StreamSocket waiting;
        QSignalSpy failed(&waiting, &StreamSocket::failed);
        waiting.connectToHost(QStringLiteral("still.example"), 80);
        // finishLookups is called while this second lookup is pending, and the socket must still
        // get its failure afterwards.
        StreamSocket::finishLookups();
        QVERIFY(failed.wait(5000));
        QCOMPARE(waiting.failure(), StreamSocket::Failure::NameUnknown);
        QCOMPARE(said, 0);
    }

    // abort cancels an attempt in progress, whether a connect to a numeric address or a name
    // lookup; the 300 ms wait lets any queued failure through, and none may come.
    void abortSaysNothing()
    {
        StreamSocket socket;
        QSignalSpy failed(&socket, &StreamSocket::failed);
        socket.connectTo(IpAddress(QStringLiteral("127.0.0.1")), 1);
        socket.abort();
        socket.connectToHost(QStringLiteral("no-such-host.invalid"), 1);
        socket.abort();
        QTest::qWait(300);
        QCOMPARE(failed.size(), 0);
    }

    // More than the kernel takes at once, then a close: all of it arrives
    // before the close, on a socket file only its owner may open.
    void localSocketDrainsBeforeClosing()
    {
        // The temporary directory and the socket file in it go away when dir is destroyed.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s"));
        LocalListener listener;
        QVERIFY(listener.listen(path));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Only the permission bits are compared: the socket file must be 0600, owner read and
        // write only.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // 8 MiB is more than a local socket's kernel buffer holds, so the write cannot complete in
        // one go.
        const QByteArray payload(8 * 1024 * 1024, 'x');
        connect(&listener, &LocalListener::accepted, &listener, [&](StreamSocket* peer) {
            peer->write(payload);
            // The close must wait until every queued byte has left, or the client would see an end
            // before the whole payload.
            peer->closeAfterWriting();
        });
        StreamSocket client;
        QByteArray got;
        // Collects data as it arrives; the readAll after disconnected picks up whatever was still
        // buffered.
        connect(&client, &StreamSocket::readyRead, &client, [&] { got += client.readAll(); });
        QSignalSpy ended(&client, &StreamSocket::disconnected);
        client.connectToPath(path);
        QVERIFY(ended.wait(10000));
        got += client.readAll();
        QCOMPARE(got.size(), payload.size());

        StreamSocket nobody;
        QSignalSpy failed(&nobody, &StreamSocket::failed);
        // Nothing listens at this path, and the failure must be reported within a second.
        nobody.connectToPath(dir.filePath(QStringLiteral("none")));
        QVERIFY(failed.wait(1000));
    }

    void datagrams()
    {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost));
        DatagramSocket socket;
        // bind without arguments picks an address and port; the answers below show the socket is
        // IPv4.
        QVERIFY(socket.bind());
        QVERIFY(socket.setMulticastTtl(2));
        QVERIFY(socket.send("hello", IpAddress(QStringLiteral("127.0.0.1")), peer.localPort()));
        // Sending to an IPv6 destination fails on this IPv4 socket and returns false instead of
        // sending.
        QVERIFY(!socket.send("hello", IpAddress(QStringLiteral("::1")), peer.localPort()));
        QVERIFY(peer.waitForReadyRead(2000));
        QHostAddress from;
        quint16 fromPort = 0;
        QByteArray data(16, Qt::Uninitialized);
        // readDatagram returns the datagram's length, which trims the 16-byte buffer to exactly
        // "hello".
        data.truncate(qsizetype(peer.readDatagram(data.data(), data.size(), &from, &fromPort)));
        QCOMPARE(data, QByteArray("hello"));

        QSignalSpy ready(&socket, &DatagramSocket::readyRead);
        // Replies go to the sender's address and port as the peer observed them.
        peer.writeDatagram("short", from, fromPort);
        peer.writeDatagram("much too long", from, fromPort);
        QVERIFY(ready.wait(2000));
        // receive caps each datagram at 8 bytes: "short" fits whole, while "much too long" is cut
        // to "much too" and flagged as truncated.
        const auto first = socket.receive(8);
        QVERIFY(first);
        QCOMPARE(first->data, QByteArray("short"));
        QVERIFY(!first->truncated);
        QCOMPARE(first->sender.toString(), QStringLiteral("127.0.0.1"));
        // Both came over the loopback before the first was ready.
        const auto second = socket.receive(8);
        QVERIFY(second);
        QVERIFY(second->truncated);
        QCOMPARE(second->data, QByteArray("much too"));
        // With both datagrams taken the queue is empty and receive returns no value.
        QVERIFY(!socket.receive(8));
    }
};

int main(int argc, char** argv)
{
    // The first lambda runs the tests; the second prepares the namespaces, and its steps are
    // chained with && so the first failing command stops the setup and leaves its error text.
    return NetNs::runInside(
        argc, argv,
        [](int c, char** v) {
            QCoreApplication app(c, v);
            TestNetSocket test;
            return QTest::qExec(&test, c, v);
        },
        [](NetNs& ns, QString* error) {
            using Side = NetNs::Side;
            return ns.ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.77.0.2/24"),
                          QStringLiteral("dev"), ns.ifName()},
                         Side::Inside, error) &&
                   ns.ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                          QStringLiteral("via"), QStringLiteral("10.77.0.1")},
                         Side::Inside, error) &&
                   ns.ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.77.0.1/24"),
                          QStringLiteral("dev"), ns.peerIfName()},
                         Side::Peer, error) &&
                   // A blackhole route drops forwarded packets without an answer.
                   ns.ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("blackhole"),
                          QStringLiteral("192.0.2.0/24")},
                         Side::Peer, error) &&
                   ns.writeEtcFile(QStringLiteral("hosts"), QByteArrayLiteral("127.0.0.1 localhost\n"), error) &&
                   ns.writeEtcFile(QStringLiteral("resolv.conf"),
                                   QByteArrayLiteral("nameserver 192.0.2.53\noptions timeout:1 attempts:1\n"),
                                   error);
        });
}

#include "tst_netsocket.moc"
