// The router as the metered adapter against a real gateway: miniupnpd in a
// network namespace that routes between the LAN namespace this test runs in
// and a WAN namespace. Traffic goes through it, and what the engine meters
// and logs for "Router: ..." is what the kernel counted on the gateway's WAN
// interface; the gateway disappears and comes back (nothing logged), and it
// restarts with its WAN counters at zero (a new connection, the old one logged).
//
// Runs itself inside the namespaces as root; skips without root or miniupnpd.

#include "metering/netlinkiftablesource.h"
#include "router/routerclient.h"
#include "router/routeriftablesource.h"
#include "router/routerinfo.h"
#include "router/routersettings.h"
#include "settings/registry.h"
#include "support/childprocess.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/logrows.h"
#include "support/netns.h"
#include "support/testenv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

using namespace std::chrono_literals;
using Side = NetNs::Side;

namespace {

const QString Miniupnpd = QStringLiteral("/usr/sbin/miniupnpd");
const QString FriendlyName = QStringLiteral("Pegelwart-Testrouter");
const QString WanIf = QStringLiteral("wan0");
const QHostAddress FarHost(QStringLiteral("10.77.2.2"));

bool prepare(NetNs& ns, QString* error)
{
    return ns.addFar(QStringLiteral("10.77.1.2/24"), QStringLiteral("10.77.1.1/24"), WanIf,
                     QStringLiteral("10.77.2.1/24"), QStringLiteral("wan1"), QStringLiteral("10.77.2.2/24"), error);
}

} // namespace

class TestRouterMiniupnpd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_ns = NetNs::fromEnvironment();
        if (!m_ns)
            QSKIP(qPrintable(NetNs::unavailableReason().isEmpty() ? QStringLiteral("not inside the namespaces")
                                                                  : NetNs::unavailableReason()));
        if (!QFileInfo(Miniupnpd).isExecutable())
            QSKIP("needs miniupnpd (Debian package miniupnpd-nftables)");
        QVERIFY(m_dir.isValid());
        const QByteArray conf = QStringLiteral("ext_ifname=%1\nlistening_ip=%2\nport=5000\nenable_natpmp=no\n"
                                               "enable_upnp=yes\nsecure_mode=yes\nsystem_uptime=yes\n"
                                               "uuid=3e8f1b7a-1c2d-4e5f-8a9b-0c1d2e3f4a5b\nfriendly_name=%3\n"
                                               "allow 1024-65535 10.77.1.0/24 1024-65535\n"
                                               "deny 0-65535 0.0.0.0/0 0-65535\n")
                                    .arg(WanIf, m_ns->peerIfName(), FriendlyName)
                                    .toUtf8();
        QFile f(m_dir.filePath(QStringLiteral("miniupnpd.conf")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(conf) == conf.size());
        f.close();
        startGateway();

        RouterClient::Config c;  // the real search: the multicast group on port 1900
        c.poll = 1000ms;
        c.searchWait = 1500ms;
        c.requestTimeout = 1000ms;
        c.searchAgain = 2000ms;
        m_client = std::make_unique<RouterClient>(m_clock, c);
        m_client->start();
        QVERIFY2(QTest::qWaitFor([&] { return m_client->counters().hasReading(); }, 15000),
                 "miniupnpd was not found");
        QCOMPARE(m_client->device().friendlyName, FriendlyName);
        QVERIFY(!m_client->device().counters64);  // miniupnpd has only the standard actions
        QCOMPARE(m_client->device().control.host(), QStringLiteral("10.77.1.1"));
    }

    void cleanupTestCase()
    {
        if (m_desk)
            m_desk->core->shutDown();
        m_desk.reset();
        stopGateway();
    }

    // The engine meters "Router: ..." by name, and its figures are the WAN
    // interface's kernel counters from one poll to the next.
    void metersWhatTheKernelCounts()
    {
        {
            Registry reg(AppPaths::fromEnvironment().registryFolder());
            QVERIFY(reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
            QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("AdapName"),
                                      RegValue::fromText(RouterIfTableSource::Prefix + FriendlyName)));
            // Read every second, as the client's own setting here.
            QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), Key::RouterInt.name(),
                                      RegValue::fromText(QStringLiteral("1"))));
        }
        QVERIFY(nextPoll());
        m_desk = std::make_unique<EngineDesk>(m_clock, m_local, m_client.get(), MessageBoxes::Answer::No);
        QVERIFY(m_desk->core->startUp(QString()));
        // Metered from the start: its counters go on from a fresh reading.
        QVERIFY(nextPoll());
        m_base = m_client->counters().last();

        pushTraffic(3000);
        QVERIFY(nextPoll());
        m_desk->core->MeterTick();
        QVERIFY(!m_desk->display.figures.isEmpty());
        const TickFigures& f = m_desk->display.figures.last();
        QCOMPARE(BytesToText(f.ifRow.mid(IfRow::bDescr, IfRow::DescrSize)), RouterIfTableSource::Prefix + FriendlyName);
        QVERIFY2(f.conVolTX > 3000 * 1000, qPrintable(QString::number(f.conVolTX)));
        QVERIFY(f.conVolRX > 0);
        checkWithinOnePoll();
    }

    // Gone: the figures freeze, a status says since when, nothing is logged.
    // Back with higher counters: the same connection goes on.
    void goneAndBack()
    {
        QVERIFY(m_desk);
        stopGateway();
        QVERIFY(QTest::qWaitFor([&] { return m_client->counters().state() == RouterCounters::State::NotAnswering; },
                                10000));
        const TickFigures before = m_desk->display.figures.last();
        m_desk->core->MeterTick();
        QCOMPARE(logRowCount(m_desk->core->log()), 0);
        // Frozen: the same bytes, and the tooltip says since when.
        const TickFigures& frozen = m_desk->display.figures.last();
        QCOMPARE(frozen.conVolRX, before.conVolRX);
        QCOMPARE(frozen.conVolTX, before.conVolTX);
        QVERIFY2(frozen.toolTip.contains(QStringLiteral("\nRouter antwortet nicht seit ")), qPrintable(frozen.toolTip));
        QVERIFY(frozen.adapterInfo.contains(QStringLiteral("Zustand: Router antwortet nicht seit ")));

        startGateway();
        pushTraffic(500);
        QVERIFY(QTest::qWaitFor([&] { return m_client->counters().state() == RouterCounters::State::Ok; }, 15000));
        QVERIFY(nextPoll());
        m_desk->core->MeterTick();
        QCOMPARE(m_client->counters().connection(), 1u);
        QCOMPARE(logRowCount(m_desk->core->log()), 0);
        checkWithinOnePoll();
    }

    // A restart whose WAN counters begin at zero: the connection so far is
    // logged with the kernel's bytes, and a new one begins.
    void restartIsANewConnection()
    {
        QVERIFY(m_desk);
        pushTraffic(1000);
        QVERIFY(nextPoll());
        m_desk->core->MeterTick();
        const RouterCounters::Sample last = m_client->counters().last();

        stopGateway();
        QString error;
        QVERIFY2(m_ns->recreateFarPair(&error), qPrintable(error));
        startGateway();
        QVERIFY(QTest::qWaitFor([&] { return m_client->counters().connection() == 2; }, 15000));
        m_desk->core->MeterTick();

        const QList<ConnectionRecord> rows = logRows(m_desk->core->log());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(*rows[0].VolumenRX, qint64(last.rx - m_base.rx));
        QCOMPARE(*rows[0].VolumenTX, qint64(last.tx - m_base.tx));
        QCOMPARE(*rows[0].Interface, RouterIfTableSource::Prefix + FriendlyName);
    }

private:
    void startGateway()
    {
        m_gateway = std::make_unique<QProcess>();
        m_gateway->setChildProcessModifier(dieWithParent);
        m_gateway->setProcessChannelMode(QProcess::MergedChannels);
        const QStringList cmd = m_ns->execPrefix(Side::Peer) +
                                QStringList{Miniupnpd, QStringLiteral("-d"), QStringLiteral("-f"),
                                            m_dir.filePath(QStringLiteral("miniupnpd.conf")), QStringLiteral("-P"),
                                            m_dir.filePath(QStringLiteral("miniupnpd.pid"))};
        m_gateway->start(cmd.first(), cmd.mid(1));
        QVERIFY(m_gateway->waitForStarted(5000));
        // Listening once it says so.
        QVERIFY(QTest::qWaitFor([&] { return m_gatewayLog.append(m_gateway->readAll()).contains("HTTP listening"); },
                                10000));
    }

    void stopGateway()
    {
        if (!m_gateway)
            return;
        m_gateway->terminate();
        if (!m_gateway->waitForFinished(5000))
            m_gateway->kill();
        m_gateway->waitForFinished(5000);
        m_gateway.reset();
        m_gatewayLog.clear();
    }

    // `n` datagrams of 1,000 bytes out through the WAN interface; the far side
    // answers some with ICMP, which come back in.
    void pushTraffic(int n)
    {
        QUdpSocket s;
        const QByteArray payload(1000, 'p');
        for (int i = 0; i < n; ++i) {
            s.writeDatagram(payload, FarHost, 9);
            if (i % 200 == 199)
                QTest::qWait(20);
        }
        QByteArray out;
        m_ns->exec({QStringLiteral("ping"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("20"),
                    QStringLiteral("-i"), QStringLiteral("0.01"), QStringLiteral("-s"), QStringLiteral("1000"),
                    FarHost.toString()},
                   &out);
    }

    bool nextPoll()
    {
        QSignalSpy spy(m_client.get(), &RouterClient::changed);
        return spy.wait(5000) && m_client->counters().state() == RouterCounters::State::Ok;
    }

    // The router's reading lies between the kernel's counters before and after one poll.
    void checkWithinOnePoll()
    {
        const quint64 rxBefore = m_ns->counter(WanIf, QStringLiteral("rx_bytes"), Side::Peer);
        const quint64 txBefore = m_ns->counter(WanIf, QStringLiteral("tx_bytes"), Side::Peer);
        QVERIFY(nextPoll());
        const quint64 rxAfter = m_ns->counter(WanIf, QStringLiteral("rx_bytes"), Side::Peer);
        const quint64 txAfter = m_ns->counter(WanIf, QStringLiteral("tx_bytes"), Side::Peer);
        const RouterCounters::Sample s = m_client->counters().last();
        QVERIFY2(rxBefore <= s.rx && s.rx <= rxAfter,
                 qPrintable(QStringLiteral("rx %1 not in [%2, %3]").arg(s.rx).arg(rxBefore).arg(rxAfter)));
        QVERIFY2(txBefore <= s.tx && s.tx <= txAfter,
                 qPrintable(QStringLiteral("tx %1 not in [%2, %3]").arg(s.tx).arg(txBefore).arg(txAfter)));
        // And the engine meters the same bytes since its start.
        m_desk->core->MeterTick();
        const TickFigures& f = m_desk->display.figures.last();
        QCOMPARE(f.conVolRX, qint64(s.rx - m_base.rx));
        QCOMPARE(f.conVolTX, qint64(s.tx - m_base.tx));
    }

    std::unique_ptr<NetNs> m_ns;
    TestEnv m_env;
    QTemporaryDir m_dir;
    FakeClock m_clock;
    NetlinkIfTableSource m_local;
    std::unique_ptr<RouterClient> m_client;
    std::unique_ptr<EngineDesk> m_desk;
    std::unique_ptr<QProcess> m_gateway;
    QByteArray m_gatewayLog;
    RouterCounters::Sample m_base;
};

int main(int argc, char** argv)
{
    return NetNs::runInside(
        argc, argv,
        [](int c, char** v) {
            QCoreApplication app(c, v);
            TestRouterMiniupnpd t;
            return QTest::qExec(&t, c, v);
        },
        prepare);
}

#include "tst_router_miniupnpd.moc"
