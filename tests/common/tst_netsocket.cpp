#include "common/netsocket.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <sys/stat.h>

class TestNetSocket : public QObject
{
    Q_OBJECT

private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written"); // empty: not an address
        QTest::newRow("v4") << "192.168.1.1" << "192.168.1.1";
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
        QCOMPARE(address.isNull(), written.isEmpty());
        QCOMPARE(address.toString(), written);
    }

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
        socket.write("question\n");
        QCOMPARE(connected.size(), 0); // never from within the call
        QVERIFY(ended.wait(5000));
        QCOMPARE(connected.size(), 1);
        QCOMPARE(failed.size(), 0);
        QVERIFY(!socket.isConnected());
        QCOMPARE(socket.readAll(), QByteArray("answer to question\n"));
    }

    void noConnection_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("refused") << "127.0.0.1";
        QTest::newRow("unknown name") << "no-such-host.invalid";
    }
    void noConnection()
    {
        QFETCH(QString, host);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        StreamSocket socket;
        QSignalSpy failed(&socket, &StreamSocket::failed);
        QSignalSpy ended(&socket, &StreamSocket::disconnected);
        socket.connectToHost(host, port);
        QVERIFY(failed.wait(10000));
        QCOMPARE(ended.size(), 0);
    }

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
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s"));
        LocalListener listener;
        QVERIFY(listener.listen(path));
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        const QByteArray payload(8 * 1024 * 1024, 'x');
        connect(&listener, &LocalListener::accepted, &listener, [&](StreamSocket* peer) {
            peer->write(payload);
            peer->closeAfterWriting();
        });
        StreamSocket client;
        QByteArray got;
        connect(&client, &StreamSocket::readyRead, &client, [&] { got += client.readAll(); });
        QSignalSpy ended(&client, &StreamSocket::disconnected);
        client.connectToPath(path);
        QVERIFY(ended.wait(10000));
        got += client.readAll();
        QCOMPARE(got.size(), payload.size());

        StreamSocket nobody;
        QSignalSpy failed(&nobody, &StreamSocket::failed);
        nobody.connectToPath(dir.filePath(QStringLiteral("none")));
        QVERIFY(failed.wait(1000));
    }

    void datagrams()
    {
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost));
        DatagramSocket socket;
        QVERIFY(socket.bind());
        QVERIFY(socket.setMulticastTtl(2));
        QVERIFY(socket.send("hello", IpAddress(QStringLiteral("127.0.0.1")), peer.localPort()));
        QVERIFY(!socket.send("hello", IpAddress(QStringLiteral("::1")), peer.localPort()));
        QVERIFY(peer.waitForReadyRead(2000));
        QHostAddress from;
        quint16 fromPort = 0;
        QByteArray data(16, Qt::Uninitialized);
        data.truncate(qsizetype(peer.readDatagram(data.data(), data.size(), &from, &fromPort)));
        QCOMPARE(data, QByteArray("hello"));

        QSignalSpy ready(&socket, &DatagramSocket::readyRead);
        peer.writeDatagram("short", from, fromPort);
        peer.writeDatagram("much too long", from, fromPort);
        QVERIFY(ready.wait(2000));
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
        QVERIFY(!socket.receive(8));
    }
};

QTEST_MAIN(TestNetSocket)
#include "tst_netsocket.moc"
