// The kernel source against the real kernel: the program runs inside a fresh
// network namespace (veth0 there, its peer veth1 in a second namespace) and
// compares its table with what sysfs shows inside the namespace.

#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"
#include "support/netns.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

namespace {

// veth0's description after initTestCase gives it the alias "Uplink": the name followed by the
// alias in parentheses.
const QString Uplink = QStringLiteral("veth0 (Uplink)");

// Reads one attribute below /sys/class/net, trimmed of the trailing newline; a file that cannot be
// opened gives an empty array, so callers see 0 or an empty string.
QByteArray sys(const QString& ifName, const QString& entry)
{
    QFile f(QStringLiteral("/sys/class/net/%1/%2").arg(ifName, entry));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().trimmed();
}

// A missing or non-numeric counter file parses as 0.
quint64 stat(const QString& ifName, const char* counter)
{
    return sys(ifName, QStringLiteral("statistics/") + QLatin1String(counter)).toULongLong();
}

// dwSpeed: Mbit/s from sysfs as bit/s, 0 when unknown, at most 2^32 - 1.
quint32 speedOf(const QString& ifName)
{
    bool ok = false;
    const qint64 mbits = sys(ifName, QStringLiteral("speed")).toLongLong(&ok);
    // sysfs reports -1 for an unknown speed, which ends up as 0 here like a missing or non-numeric
    // file.
    if (!ok || mbits <= 0)
        return 0;
    // Mbit/s times 10^6, clamped: 4294 gives 4294000000, while 10000 (10^10 bit/s) gives
    // 4294967295.
    return quint32(std::min<qint64>(mbits * 1000000, 4294967295LL));
}

// Decodes the row's name field straight from the bytes, up to 256 UTF-16LE units from the row
// start and stopping at the first zero unit, so the raw layout is checked apart from the table's
// own accessors.
QString nameOf(const IfTable& t, quint32 k)
{
    const QByteArray r = t.row(k);
    QString name;
    for (int i = 0; i < 256; ++i) {
        const char16_t c = qFromLittleEndian<char16_t>(r.constData() + 2 * i);
        if (c == 0)
            break;
        name.append(QChar(c));
    }
    return name;
}

// Creates parent directories first so files can be placed in a fresh temporary tree; succeeds only
// if every byte was written.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

} // namespace

class TstIfTableNetns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tableMatchesKernel();
    void countsPushedTraffic_data();
    void countsPushedTraffic();
    void speedAndWirelessFromSysfs_data();
    void speedAndWirelessFromSysfs();
    void speedReadAgainWhenLinkChanges();
    void followsRecreatedInterface();
    void changesSeenByLaterReadings_data();
    void changesSeenByLaterReadings();

private:
    bool setLink(const QStringList& args);

    // Handle on the namespace pair; set only when the test runs inside it, otherwise initTestCase
    // skips everything.
    std::unique_ptr<NetNs> m_ns;
    // Whether tun0 could be created, which decides if tableMatchesKernel expects a row for it.
    bool m_haveTun = false;
};

// Runs "ip link set" with the given arguments inside the namespace; a failure is logged as a
// warning so the QVERIFY around it shows why.
bool TstIfTableNetns::setLink(const QStringList& args)
{
    QString error;
    if (m_ns->ip(QStringList{QStringLiteral("link"), QStringLiteral("set")} + args, NetNs::Side::Inside,
                 &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

void TstIfTableNetns::initTestCase()
{
    m_ns = NetNs::fromEnvironment();
    if (!m_ns) {
        const QString why = NetNs::unavailableReason();
        QSKIP(qPrintable(why.isEmpty() ? QStringLiteral("not inside a test namespace") : why));
    }
    // Fails when veth0 has no ifindex in sysfs: the sysfs mounted is not the namespace's.
    QVERIFY2(!sys(QStringLiteral("veth0"), QStringLiteral("ifindex")).isEmpty(),
             "sysfs is not the namespace's");
    // Every later test finds veth0 through this alias.
    QVERIFY(setLink({QStringLiteral("veth0"), QStringLiteral("alias"), QStringLiteral("Uplink")}));
    // vethA is up but its peer is down, so it has no carrier; vethB is down.
    QString error;
    QVERIFY2(m_ns->addVethPair(QStringLiteral("vethA"), QStringLiteral("vethB"), false, &error),
             qPrintable(error));
    QVERIFY(setLink({QStringLiteral("vethA"), QStringLiteral("up")}));
    // The result is kept rather than checked, so the tests run whether or not tun0 exists.
    m_haveTun = m_ns->ip({QStringLiteral("tuntap"), QStringLiteral("add"), QStringLiteral("mode"),
                          QStringLiteral("tun"), QStringLiteral("name"), QStringLiteral("tun0")});
}

void TstIfTableNetns::tableMatchesKernel()
{
    QString error;
    QVERIFY2(m_ns->pushBytes(3000, NetNs::Direction::Out, &error), qPrintable(error));
    QVERIFY2(m_ns->pushBytes(7000, NetNs::Direction::In, &error), qPrintable(error));
    // Nothing else travels over the pair.
    QCOMPARE(stat(QStringLiteral("veth0"), "tx_bytes"), 3000u);
    QCOMPARE(stat(QStringLiteral("veth0"), "rx_bytes"), 7000u);
    QCOMPARE(sys(QStringLiteral("veth0"), QStringLiteral("speed")), QByteArray("10000"));

    struct Expected
    {
        quint32 type, admin, oper;
    };
    // Expected type, admin and oper status per link; admin is 1 when up and 2 when down, and oper
    // is 5 only for links that are up with a carrier.
    QMap<QString, Expected> expected{{QStringLiteral("lo"), {24, 1, 5}},
                                     {QStringLiteral("veth0"), {6, 1, 5}},
                                     {QStringLiteral("vethA"), {6, 1, 2}},
                                     {QStringLiteral("vethB"), {6, 2, 2}}};
    if (m_haveTun)
        expected.insert(QStringLiteral("tun0"), {131, 2, 2});

    // (ifindex, name) pairs sorted by ifindex give the row order the table must have.
    QList<QPair<quint32, QString>> links;
    for (const QString& name :
         QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        links.append({sys(name, QStringLiteral("ifindex")).toUInt(), name});
    std::sort(links.begin(), links.end());
    // The namespace holds exactly the expected links, no more.
    QCOMPARE(links.size(), expected.size());

    NetlinkIfTableSource source;
    IfTable t;
    QVERIFY(ReadIfTable(source, t));
    QCOMPARE(t.rowCount(), quint32(links.size()));
    for (quint32 k = 1; k <= t.rowCount(); ++k) {
        const QString name = links.at(k - 1).second;
        const Expected e = expected.value(name);
        QCOMPARE(t.dword(k, IfRow::dwIndex), links.at(k - 1).first);
        QCOMPARE(nameOf(t, k), name);
        QCOMPARE(t.description(k), name == QStringLiteral("veth0") ? Uplink : name);
        QCOMPARE(t.dword(k, IfRow::dwType), e.type);
        QCOMPARE(t.dword(k, IfRow::dwAdminStatus), e.admin);
        QCOMPARE(t.dword(k, IfRow::dwOperStatus), e.oper);
        QCOMPARE(t.dword(k, IfRow::dwMtu), sys(name, QStringLiteral("mtu")).toUInt());
        QCOMPARE(t.dword(k, IfRow::dwOutQLen), sys(name, QStringLiteral("tx_queue_len")).toUInt());
        QCOMPARE(t.dword(k, IfRow::dwSpeed), speedOf(name));

        // sysfs prints the address as colon-separated hex; removing the colons lets fromHex turn
        // it into bytes.
        const QByteArray address = QByteArray::fromHex(sys(name, QStringLiteral("address")).replace(':', ""));
        const int addrLen = sys(name, QStringLiteral("addr_len")).toInt();
        // The row has room for 8 address bytes, so longer addresses are cut to 8.
        QCOMPARE(t.dword(k, IfRow::dwPhysAddrLen), quint32(std::min(addrLen, 8)));
        QCOMPARE(t.row(k).mid(IfRow::bPhysAddr, std::min(addrLen, 8)), address.left(8));

        const quint64 rx = stat(name, "rx_bytes");
        const quint64 tx = stat(name, "tx_bytes");
        QCOMPARE(t.inOctets64.at(k - 1), rx);
        QCOMPARE(t.outOctets64.at(k - 1), tx);
        QCOMPARE(t.dword(k, IfRow::dwInOctets), quint32(rx));
        QCOMPARE(t.dword(k, IfRow::dwOutOctets), quint32(tx));
        // Received packets are split into unicast and non-unicast with no remainder; the sum is
        // taken in 64 bits so it cannot wrap.
        QCOMPARE(quint64(t.dword(k, IfRow::dwInUcastPkts)) + t.dword(k, IfRow::dwInNUcastPkts),
                 stat(name, "rx_packets"));
        QCOMPARE(t.dword(k, IfRow::dwInNUcastPkts), quint32(stat(name, "multicast")));
        QCOMPARE(t.dword(k, IfRow::dwOutUcastPkts), quint32(stat(name, "tx_packets")));
        QCOMPARE(t.dword(k, IfRow::dwInDiscards), quint32(stat(name, "rx_dropped")));
        QCOMPARE(t.dword(k, IfRow::dwInErrors), quint32(stat(name, "rx_errors")));
        QCOMPARE(t.dword(k, IfRow::dwOutDiscards), quint32(stat(name, "tx_dropped")));
        QCOMPARE(t.dword(k, IfRow::dwOutErrors), quint32(stat(name, "tx_errors")));
    }
    const quint32 k = t.findByDescription(Uplink);
    QVERIFY(k > 0);
    QCOMPARE(t.outOctets64.at(k - 1), 3000u);
    QCOMPARE(t.inOctets64.at(k - 1), 7000u);
    QCOMPARE(t.dword(k, IfRow::dwSpeed), 4294967295u); // 10 Gbit/s does not fit

    // A later reading asks the kernel for the counters alone: the same table.
    IfTable again;
    QVERIFY(ReadIfTable(source, again));
    // With no traffic between the two readings, the buffers must be byte for byte the same.
    QCOMPARE(again.buffer, t.buffer);
    QCOMPARE(again.inOctets64, t.inOctets64);
    QCOMPARE(again.outOctets64, t.outOctets64);
}

void TstIfTableNetns::countsPushedTraffic_data()
{
    QTest::addColumn<quint64>("out");
    QTest::addColumn<quint64>("in");
    QTest::newRow("one full frame out") << quint64(1514) << quint64(0);
    QTest::newRow("shortest frames") << quint64(14) << quint64(14);
    QTest::newRow("remainder split over two frames") << quint64(1515) << quint64(3029);
    QTest::newRow("megabytes both ways") << quint64(1000000) << quint64(2500000);
}

void TstIfTableNetns::countsPushedTraffic()
{
    QFETCH(quint64, out);
    QFETCH(quint64, in);
    // One source for both readings: the second comes over the kept socket.
    NetlinkIfTableSource source;
    IfTable before;
    QVERIFY(ReadIfTable(source, before));
    QString error;
    // A zero amount pushes nothing, so that direction's difference must be 0.
    if (out)
        QVERIFY2(m_ns->pushBytes(out, NetNs::Direction::Out, &error), qPrintable(error));
    if (in)
        QVERIFY2(m_ns->pushBytes(in, NetNs::Direction::In, &error), qPrintable(error));
    IfTable after;
    QVERIFY(ReadIfTable(source, after));

    const quint32 k0 = before.findByDescription(Uplink);
    const quint32 k1 = after.findByDescription(Uplink);
    QVERIFY(k0 > 0);
    // No links change between readings, so veth0 keeps its position.
    QCOMPARE(k1, k0);
    // The 64-bit counters grow by exactly the bytes pushed; the difference cannot wrap as the
    // 32-bit fields can.
    QCOMPARE(after.outOctets64.at(k1 - 1) - before.outOctets64.at(k0 - 1), out);
    QCOMPARE(after.inOctets64.at(k1 - 1) - before.inOctets64.at(k0 - 1), in);
    // The row's 32-bit field holds the low half of the 64-bit counter.
    QCOMPARE(after.dword(k1, IfRow::dwOutOctets), quint32(after.outOctets64.at(k1 - 1)));
    QCOMPARE(after.outOctets64.at(k1 - 1), stat(QStringLiteral("veth0"), "tx_bytes"));
    QCOMPARE(after.inOctets64.at(k1 - 1), stat(QStringLiteral("veth0"), "rx_bytes"));
}

void TstIfTableNetns::speedAndWirelessFromSysfs_data()
{
    // A null array means no file is written, while an empty but non-null array writes an empty
    // file.
    QTest::addColumn<QByteArray>("speedFile"); // null: no file
    QTest::addColumn<QString>("marker");       // wireless mark beside it
    QTest::addColumn<quint32>("speed");
    QTest::addColumn<quint32>("type");
    QTest::newRow("100 Mbit/s") << QByteArray("100\n") << QString() << 100000000u << 6u;
    QTest::newRow("1 Gbit/s") << QByteArray("1000\n") << QString() << 1000000000u << 6u;
    QTest::newRow("4294 Mbit/s still fits") << QByteArray("4294\n") << QString() << 4294000000u << 6u;
    QTest::newRow("4295 Mbit/s saturates") << QByteArray("4295\n") << QString() << 4294967295u << 6u;
    QTest::newRow("100 Gbit/s saturates") << QByteArray("100000\n") << QString() << 4294967295u << 6u;
    QTest::newRow("unknown speed") << QByteArray("-1\n") << QString() << 0u << 6u;
    QTest::newRow("zero") << QByteArray("0\n") << QString() << 0u << 6u;
    QTest::newRow("not a number") << QByteArray("fast\n") << QString() << 0u << 6u;
    QTest::newRow("trailing junk") << QByteArray("100 Mb\n") << QString() << 0u << 6u;
    QTest::newRow("empty file") << QByteArray("") << QString() << 0u << 6u;
    QTest::newRow("no file") << QByteArray() << QString() << 0u << 6u;
    QTest::newRow("wireless") << QByteArray("54\n") << QStringLiteral("wireless") << 54000000u << 71u;
    QTest::newRow("phy80211") << QByteArray() << QStringLiteral("phy80211") << 0u << 71u;
}

void TstIfTableNetns::speedAndWirelessFromSysfs()
{
    QFETCH(QByteArray, speedFile);
    QFETCH(QString, marker);
    QFETCH(quint32, speed);
    QFETCH(quint32, type);
    // A fake sysfs tree in a temporary directory; only veth0 gets an entry there.
    QTemporaryDir root;
    const QString dir = root.path() + QStringLiteral("/class/net/veth0");
    QVERIFY(QDir().mkpath(dir));
    if (!speedFile.isNull())
        QVERIFY(writeFile(dir + QStringLiteral("/speed"), speedFile));
    if (!marker.isEmpty())
        QVERIFY(QDir().mkpath(dir + QLatin1Char('/') + marker));

    // Speed and type come from the fake root, while the links themselves still come from the
    // kernel, so veth0 is found by its alias.
    NetlinkIfTableSource source(root.path());
    IfTable t;
    QVERIFY(ReadIfTable(source, t));
    const quint32 k = t.findByDescription(Uplink);
    QVERIFY(k > 0);
    QCOMPARE(t.dword(k, IfRow::dwSpeed), speed);
    QCOMPARE(t.dword(k, IfRow::dwType), type);
    // lo has no entry in the fake tree, so its speed stays 0.
    QCOMPARE(t.dword(1, IfRow::dwSpeed), 0u); // lo: nothing in this sysfs
}

void TstIfTableNetns::speedReadAgainWhenLinkChanges()
{
    QTemporaryDir root;
    const QString speedFile = root.path() + QStringLiteral("/class/net/veth0/speed");
    QVERIFY(writeFile(speedFile, "100\n"));
    NetlinkIfTableSource source(root.path());
    IfTable t;
    QVERIFY(ReadIfTable(source, t));
    quint32 k = t.findByDescription(Uplink);
    QCOMPARE(t.dword(k, IfRow::dwSpeed), 100000000u);

    // The link drops and comes back at another speed.
    QVERIFY(writeFile(speedFile, "1000\n"));
    QVERIFY(setLink({QStringLiteral("veth0"), QStringLiteral("down")}));
    QVERIFY(ReadIfTable(source, t));
    k = t.findByDescription(Uplink);
    QCOMPARE(t.dword(k, IfRow::dwOperStatus), 2u);
    QCOMPARE(t.dword(k, IfRow::dwAdminStatus), 2u);
    QCOMPARE(t.dword(k, IfRow::dwSpeed), 1000000000u);

    QVERIFY(writeFile(speedFile, "2500\n"));
    QVERIFY(setLink({QStringLiteral("veth0"), QStringLiteral("up")}));
    QString error;
    // Waits until veth0 is operationally up again, so the reading sees oper 5 and later tests find
    // the link up.
    QVERIFY2(m_ns->waitOperUp(QStringLiteral("veth0"), NetNs::Side::Inside, &error), qPrintable(error));
    QVERIFY(ReadIfTable(source, t));
    k = t.findByDescription(Uplink);
    QCOMPARE(t.dword(k, IfRow::dwOperStatus), 5u);
    QCOMPARE(t.dword(k, IfRow::dwSpeed), 2500000000u);
}

void TstIfTableNetns::followsRecreatedInterface()
{
    NetlinkIfTableSource source;
    IfTable before;
    QVERIFY(ReadIfTable(source, before));
    const quint32 oldPos = before.findByDescription(Uplink);
    QVERIFY(oldPos > 0);
    // veth0 must not already be last, or moving to the last position would prove nothing.
    QVERIFY(oldPos < before.rowCount());
    const quint32 oldIndex = before.dword(oldPos, IfRow::dwIndex);

    QString error;
    QVERIFY2(m_ns->recreateVeth(&error), qPrintable(error));
    // The recreated link has no alias, so it is set again to keep the description "Uplink".
    QVERIFY(setLink({QStringLiteral("veth0"), QStringLiteral("alias"), QStringLiteral("Uplink")}));

    IfTable after;
    QVERIFY(ReadIfTable(source, after));
    QCOMPARE(after.rowCount(), before.rowCount());
    const quint32 newPos = after.findByDescription(Uplink);
    // The newest interface has the highest index and so the last position.
    QCOMPARE(newPos, after.rowCount());
    QVERIFY(after.dword(newPos, IfRow::dwIndex) > oldIndex);
    QCOMPARE(after.dword(newPos, IfRow::dwIndex),
             sys(QStringLiteral("veth0"), QStringLiteral("ifindex")).toUInt());
    // The old position now names another interface.
    QVERIFY(after.description(oldPos) != Uplink);
    // A new link starts with zero counters.
    QCOMPARE(after.inOctets64.at(newPos - 1), 0u);
    QCOMPARE(after.outOctets64.at(newPos - 1), 0u);
}

void TstIfTableNetns::changesSeenByLaterReadings_data()
{
    // What changes the links between two readings, and how it is undone.
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QStringList>("undo");
    // When set, the alias is written straight to sysfs and change and undo are left empty.
    QTest::addColumn<QString>("sysfsAlias");
    const QString veth0 = QStringLiteral("veth0");
    QTest::newRow("alias") << QStringList{veth0, QStringLiteral("alias"), QStringLiteral("Neu")}
                           << QStringList{veth0, QStringLiteral("alias"), QStringLiteral("Uplink")} << QString();
    QTest::newRow("mtu") << QStringList{veth0, QStringLiteral("mtu"), QStringLiteral("1400")}
                         << QStringList{veth0, QStringLiteral("mtu"), QStringLiteral("1500")} << QString();
    QTest::newRow("down") << QStringList{veth0, QStringLiteral("down")} << QStringList{veth0, QStringLiteral("up")}
                          << QString();
    QTest::newRow("new link") << QStringList{QStringLiteral("add"), QStringLiteral("vethX"), QStringLiteral("type"),
                                             QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                                             QStringLiteral("vethY")}
                              << QStringList{QStringLiteral("del"), QStringLiteral("vethX")} << QString();
    // The kernel announces no alias written to sysfs.
    QTest::newRow("alias written to sysfs") << QStringList() << QStringList() << QStringLiteral("Still");
}

void TstIfTableNetns::changesSeenByLaterReadings()
{
    QFETCH(QStringList, change);
    QFETCH(QStringList, undo);
    QFETCH(QString, sysfsAlias);
    // Links trusted for a second instead of half a minute, so the test need not wait.
    NetlinkIfTableSource source(QStringLiteral("/sys"), QStringLiteral("/proc"), std::chrono::seconds(1));
    IfTable before;
    QVERIFY(ReadIfTable(source, before));

    QString error;
    // "add" and "del" go to "ip link" directly; every other change goes through "ip link set".
    const auto run = [&](const QStringList& args) {
        if (args.value(0) == QLatin1String("add") || args.value(0) == QLatin1String("del"))
            return m_ns->ip(QStringList{QStringLiteral("link")} + args, NetNs::Side::Inside, &error);
        return setLink(args);
    };
    if (!sysfsAlias.isEmpty())
        QVERIFY(writeFile(QStringLiteral("/sys/class/net/veth0/ifalias"), sysfsAlias.toUtf8()));
    else
        QVERIFY2(run(change), qPrintable(error));

    // Each reading matches the kernel: at once where the change was announced,
    // once the links are no longer trusted where it was not.
    IfTable after;
    // Reads a table and compares every row with sysfs: row count, description ("name (alias)" or
    // just the name), MTU and admin status from bit 0 of flags, e.g. flags 0x1003 has bit 0 set
    // and so gives 1.
    const auto matchesKernel = [&] {
        if (!ReadIfTable(source, after))
            return false;
        QStringList names = QDir(QStringLiteral("/sys/class/net")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (after.rowCount() != quint32(names.size()))
            return false;
        for (quint32 k = 1; k <= after.rowCount(); ++k) {
            const QString name = after.name(k);
            const QByteArray alias = sys(name, QStringLiteral("ifalias"));
            const QString descr = alias.isEmpty() ? name : name + QStringLiteral(" (%1)").arg(QString::fromUtf8(alias));
            if (after.description(k) != descr ||
                after.dword(k, IfRow::dwMtu) != sys(name, QStringLiteral("mtu")).toUInt() ||
                after.dword(k, IfRow::dwAdminStatus) != (sys(name, QStringLiteral("flags")).toUInt(nullptr, 16) & 1 ? 1u : 2u))
                return false;
        }
        return true;
    };
    // Announced changes must show on the very next reading; the sysfs alias only once the source
    // re-reads its links after the one-second trust, so it is retried for up to 15 seconds.
    if (sysfsAlias.isEmpty())
        QVERIFY(matchesKernel());
    else
        QTRY_VERIFY_WITH_TIMEOUT(matchesKernel(), 15000);

    // Setting the alias through ip also replaces the one written to sysfs.
    if (!sysfsAlias.isEmpty())
        QVERIFY(setLink({QStringLiteral("veth0"), QStringLiteral("alias"), QStringLiteral("Uplink")}));
    else
        QVERIFY2(run(undo), qPrintable(error));
    // Waits for veth0 to be up again so the "down" row's undo has taken effect before the final
    // comparison.
    QVERIFY2(m_ns->waitOperUp(QStringLiteral("veth0"), NetNs::Side::Inside, &error), qPrintable(error));
    QVERIFY(matchesKernel());
}

int main(int argc, char** argv)
{
    // NetNs::runInside gets the arguments and a function that builds the application and runs the
    // tests; without the namespace it provides, initTestCase skips every test.
    return NetNs::runInside(argc, argv, [](int c, char** v) {
        QCoreApplication app(c, v);
        TstIfTableNetns test;
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_iftable_netns.moc"
