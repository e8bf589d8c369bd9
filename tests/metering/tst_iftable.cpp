// The interface table: row layout, addressing, the adapter list and the two
// conversions, on scripted tables; and the kernel source on this machine's own
// namespace (no root needed).

#include "metering/iftable.h"
#include "metering/iftablebuilder.h"
#include "settings/settings.h"
#include "support/scriptediftable.h"
#include "metering/netlinkiftablesource.h"

#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Hands out whatever buffer the test made, however broken.
class RawSource final : public IfTableSource
{
public:
    // Buffer and 64-bit vectors that read hands out unchanged, so ReadIfTable meets exactly the
    // bytes a test wrote, count prefix included.
    IfTable table;
    // Always reports success, so any rejection seen by brokenBufferIsFailedReading comes from
    // ReadIfTable's own checks of the buffer.
    bool read(IfTable& out) override
    {
        out = table;
        return true;
    }
};

// Builds a row with only index, name and description set; the name is the description's first
// space-separated word, so "veth0 (Uplink)" gives the name "veth0" and "lo" stays "lo".
IfRowData row(quint32 index, const QString& description)
{
    IfRowData r;
    r.index = index;
    r.name = description.section(QLatin1Char(' '), 0, 0);
    r.description = description;
    return r;
}

// Reads a little-endian 32-bit value at an offset into the whole buffer, so offsets inside row k
// need 4 + (k - 1) * 860 added to skip the count and earlier rows.
quint32 at(const IfTable& t, qsizetype offset)
{
    return qFromLittleEndian<quint32>(t.buffer.constData() + offset);
}

// Each int is narrowed to one char, so 0xF2 is stored as the byte 0xF2 and the list reads like the
// expected bytes on the wire.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace

class TstIfTable : public QObject
{
    Q_OBJECT

private slots:
    void rowLayout_data();
    void rowLayout();
    void rowLayoutRawFields();
    void countersKeepLow32BitsInRow_data();
    void countersKeepLow32BitsInRow();
    void rowsSortedAndAddressedFromOne();
    void fillAdapterList();
    void bytesToText_data();
    void bytesToText();
    void formatPhysAddr_data();
    void formatPhysAddr();
    void findByDescriptionAfterRecreation();
    void brokenBufferIsFailedReading_data();
    void brokenBufferIsFailedReading();
    void descriptionCutOnCharacterBoundary_data();
    void descriptionCutOnCharacterBoundary();
    void kernelTableOfThisMachine();
    void kernelSourceFailsWithoutSocketAndRecovers();

private:
    static IfTable layoutTable();
};

// Gives every field a distinct value, so a field written at the wrong offset shows up as a wrong
// number; the physical address fills all 8 bytes, and the description holds ü to make its byte
// length differ from its character count.
IfTable TstIfTable::layoutTable()
{
    IfRowData r;
    r.index = 0x0A0B0C0D;
    r.type = 71;
    r.mtu = 1500;
    r.speed = 100000000;
    r.physAddr = bytes({0x00, 0x0C, 0x6E, 0x3A, 0x51, 0xF2, 0xAA, 0xBB});
    r.adminStatus = 1;
    r.operStatus = 5;
    r.lastChange = 77;
    r.inOctets = 258;
    r.inUcastPkts = 11;
    r.inNUcastPkts = 12;
    r.inDiscards = 13;
    r.inErrors = 14;
    r.inUnknownProtos = 15;
    r.outOctets = 16;
    r.outUcastPkts = 17;
    r.outNUcastPkts = 18;
    r.outDiscards = 19;
    r.outErrors = 20;
    r.outQLen = 1000;
    r.name = QStringLiteral("wlan0");
    r.description = QStringLiteral("wlan0 (Büro)");
    return buildIfTable({r});
}

void TstIfTable::rowLayout_data()
{
    // Offsets count from the start of the row: the UTF-16 name takes 0 to 511, the 8 address bytes
    // sit at 532 between dwPhysAddrLen and dwAdminStatus, and the 256-byte description follows
    // dwDescrLen at 604, giving 860 bytes per row.
    QTest::addColumn<int>("offset"); // inside the row
    QTest::addColumn<quint32>("expected");
    QTest::newRow("dwIndex") << 512 << 0x0A0B0C0Du;
    QTest::newRow("dwType") << 516 << 71u;
    QTest::newRow("dwMtu") << 520 << 1500u;
    QTest::newRow("dwSpeed") << 524 << 100000000u;
    QTest::newRow("dwPhysAddrLen") << 528 << 8u;
    QTest::newRow("dwAdminStatus") << 540 << 1u;
    QTest::newRow("dwOperStatus") << 544 << 5u;
    QTest::newRow("dwLastChange") << 548 << 77u;
    QTest::newRow("dwInOctets") << 552 << 258u;
    QTest::newRow("dwInUcastPkts") << 556 << 11u;
    QTest::newRow("dwInNUcastPkts") << 560 << 12u;
    QTest::newRow("dwInDiscards") << 564 << 13u;
    QTest::newRow("dwInErrors") << 568 << 14u;
    QTest::newRow("dwInUnknownProtos") << 572 << 15u;
    QTest::newRow("dwOutOctets") << 576 << 16u;
    QTest::newRow("dwOutUcastPkts") << 580 << 17u;
    QTest::newRow("dwOutNUcastPkts") << 584 << 18u;
    QTest::newRow("dwOutDiscards") << 588 << 19u;
    QTest::newRow("dwOutErrors") << 592 << 20u;
    QTest::newRow("dwOutQLen") << 596 << 1000u;
    QTest::newRow("dwDescrLen") << 600 << 13u; // "wlan0 (Büro)": ü takes two bytes
}

void TstIfTable::rowLayout()
{
    QFETCH(int, offset);
    QFETCH(quint32, expected);
    const IfTable t = layoutTable();
    // Checks the same value twice: once raw from the buffer, row 1 starting after the 4-byte
    // count, and once through dword, which takes the 1-based row number and the offset inside the
    // row.
    QCOMPARE(at(t, 4 + offset), expected);
    QCOMPARE(t.dword(1, offset), expected);
}

void TstIfTable::rowLayoutRawFields()
{
    const IfTable t = layoutTable();
    // The 4-byte row count plus one 860-byte row.
    QCOMPARE(t.buffer.size(), 4 + 860);
    QCOMPARE(t.buffer.left(4), bytes({1, 0, 0, 0}));
    // Little-endian, lowest byte first.
    QCOMPARE(t.buffer.mid(4 + 512, 4), bytes({0x0D, 0x0C, 0x0B, 0x0A}));
    // The name is UTF-16LE with a terminating zero unit: "wlan0" is 5 units, 10 bytes, plus 2 zero
    // bytes.
    QCOMPARE(t.buffer.mid(4 + 0, 12), bytes({'w', 0, 'l', 0, 'a', 0, 'n', 0, '0', 0, 0, 0}));
    QCOMPARE(t.buffer.mid(4 + 532, 8), bytes({0x00, 0x0C, 0x6E, 0x3A, 0x51, 0xF2, 0xAA, 0xBB}));
    const QByteArray descr = t.buffer.mid(4 + 604, 256);
    // The description is UTF-8, so ü is C3 BC and the 12 characters take 13 bytes; the rest of the
    // 256-byte field is zero-filled.
    QCOMPARE(descr.left(13), QByteArray("wlan0 (B\xC3\xBCro)"));
    QCOMPARE(descr.mid(13), QByteArray(256 - 13, '\0'));
    QCOMPARE(t.description(1), QStringLiteral("wlan0 (Büro)"));
}

void TstIfTable::countersKeepLow32BitsInRow_data()
{
    // Counters are 64-bit in IfRowData, but the row keeps only the low 32 bits: 5 * 2^32 + 7
    // leaves 7 in the row.
    QTest::addColumn<quint64>("counter");
    QTest::addColumn<quint32>("low32");
    QTest::newRow("below 2^32") << quint64(4294967295u) << 4294967295u;
    QTest::newRow("just above 2^32") << (quint64(1) << 32) + 5 << 5u;
    QTest::newRow("five times 2^32 plus 7") << 5 * (quint64(1) << 32) + 7 << 7u;
    QTest::newRow("largest") << ~quint64(0) << 4294967295u;
}

void TstIfTable::countersKeepLow32BitsInRow()
{
    QFETCH(quint64, counter);
    QFETCH(quint32, low32);
    ScriptedIfTableSource source;
    // Index 3 sorts after lo's index 1, so this row becomes position 2 and sits at entry 1 of the
    // zero-based 64-bit vectors.
    IfRowData r = row(3, QStringLiteral("eth0"));
    r.inOctets = counter;
    r.outOctets = counter;
    r.inUcastPkts = counter;
    source.rows = {row(1, QStringLiteral("lo")), r};
    IfTable t;
    QVERIFY(ReadIfTable(source, t));
    QCOMPARE(t.dword(2, IfRow::dwInOctets), low32);
    QCOMPARE(t.dword(2, IfRow::dwOutOctets), low32);
    QCOMPARE(t.dword(2, IfRow::dwInUcastPkts), low32);
    // Only the octet counters keep their full width, in inOctets64 and outOctets64; packet
    // counters have no 64-bit copy.
    QCOMPARE(t.inOctets64.at(1), counter);
    QCOMPARE(t.outOctets64.at(1), counter);
}

void TstIfTable::rowsSortedAndAddressedFromOne()
{
    ScriptedIfTableSource source;
    source.rows = {row(7, QStringLiteral("wlan0")), row(2, QStringLiteral("eth0")),
                   row(5, QStringLiteral("ppp0"))};
    source.rows[0].inOctets = 700;
    source.rows[1].inOctets = 200;
    source.rows[2].inOctets = 500;
    IfTable t;
    // Rows are sorted by interface index, not by the order the source gave them: 7, 2, 5 becomes
    // positions 1, 2, 3 holding 2, 5, 7.
    QVERIFY(ReadIfTable(source, t));
    QCOMPARE(t.rowCount(), 3u);
    QCOMPARE(t.dword(1, IfRow::dwIndex), 2u);
    QCOMPARE(t.dword(2, IfRow::dwIndex), 5u);
    QCOMPARE(t.dword(3, IfRow::dwIndex), 7u);
    QCOMPARE(t.description(1), QStringLiteral("eth0"));
    QCOMPARE(t.description(3), QStringLiteral("wlan0"));
    // The 64-bit counters follow their rows into the sorted order.
    QCOMPARE(t.inOctets64, (std::vector<quint64>{200, 500, 700}));
    // Row k sits at 4 + (k - 1) * 860.
    QCOMPARE(at(t, 4 + 860 + 512), 5u);
    // Positions run from 1 to rowCount; 0 and rowCount + 1 give an empty row, a zero dword and an
    // empty description rather than reading outside the buffer.
    QVERIFY(t.row(0).isEmpty());
    QVERIFY(t.row(4).isEmpty());
    QCOMPARE(t.dword(4, IfRow::dwIndex), 0u);
    QVERIFY(t.description(0).isEmpty());

    // The name compared in place: whole, not as a prefix, and only inside the table.
    source.rows[2].name.clear(); // ppp0, position 2
    // Reading into the same table replaces its earlier contents.
    QVERIFY(ReadIfTable(source, t));
    QVERIFY(t.nameIs(1, u"eth0"));
    QVERIFY(!t.nameIs(1, u"eth"));
    QVERIFY(!t.nameIs(1, u"eth00"));
    // An empty name never matches a row that has a name.
    QVERIFY(!t.nameIs(1, {}));
    QVERIFY(t.nameIs(2, {})); // a row without a name of its own
    // Positions outside the table never match, not even an empty name.
    QVERIFY(!t.nameIs(0, u"eth0"));
    QVERIFY(!t.nameIs(4, {}));
}

void TstIfTable::fillAdapterList()
{
    ScriptedIfTableSource source;
    source.rows = {row(9, QStringLiteral("veth0 (Uplink)")), row(1, QStringLiteral("lo")),
                   row(4, QStringLiteral("eth0"))};
    IfTable table;
    QVERIFY(ReadIfTable(source, table));
    // Descriptions come in table order, sorted by index 1, 4, 9, not in the order the source
    // listed them.
    QCOMPARE(FillAdapterList(table),
             (QStringList{QStringLiteral("lo"), QStringLiteral("eth0"), QStringLiteral("veth0 (Uplink)")}));
    QVERIFY(FillAdapterList(IfTable{}).isEmpty());
}

void TstIfTable::bytesToText_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    // BytesToText decodes UTF-8 up to the first NUL or the end of the input, so a full 256-byte
    // field without NUL yields all 256 characters.
    QTest::newRow("20 bytes of 256") << QByteArray("Realtek PCIe GbE NIC") + QByteArray(236, '\0')
                                     << QStringLiteral("Realtek PCIe GbE NIC");
    QTest::newRow("full field, no NUL") << QByteArray(256, 'x') << QString(256, QLatin1Char('x'));
    QTest::newRow("only NULs") << QByteArray(256, '\0') << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("stops at first NUL") << QByteArray("eth0\0junk", 9) << QStringLiteral("eth0");
    // The literal is split after \xBC because 'c' is a hex digit and would otherwise extend the
    // escape.
    QTest::newRow("UTF-8") << QByteArray("Br\xC3\xBC"
                                         "cke \xE2\x82\xAC") +
                                  QByteArray(10, '\0')
                           << QStringLiteral("Brücke €");
}

void TstIfTable::bytesToText()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    const QString text = BytesToText(input);
    QCOMPARE(text, expected);
    // Whatever the input, the text never carries a NUL.
    QVERIFY(!text.contains(QChar(0)));
}

void TstIfTable::formatPhysAddr_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    // FormatPhysAddr shows the first six bytes as upper-case hex pairs joined by hyphens; an
    // all-zero address is still printed in full.
    QTest::newRow("six bytes") << bytes({0, 12, 110, 58, 81, 242}) << QStringLiteral("00-0C-6E-3A-51-F2");
    QTest::newRow("bytes 7 and 8 never shown")
        << bytes({0, 12, 110, 58, 81, 242, 0xAB, 0xCD}) << QStringLiteral("00-0C-6E-3A-51-F2");
    QTest::newRow("all ones") << QByteArray(8, char(0xFF)) << QStringLiteral("FF-FF-FF-FF-FF-FF");
    QTest::newRow("no address") << QByteArray(8, '\0') << QStringLiteral("00-00-00-00-00-00");
}

void TstIfTable::formatPhysAddr()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QCOMPARE(FormatPhysAddr(input), expected);
}

void TstIfTable::findByDescriptionAfterRecreation()
{
    ScriptedIfTableSource source;
    source.rows = {row(1, QStringLiteral("lo")), row(2, QStringLiteral("eth0")),
                   row(3, QStringLiteral("ppp0 (DSL)")), row(4, QStringLiteral("wlan0"))};
    IfTable before;
    QVERIFY(ReadIfTable(source, before));
    // findByDescription returns the 1-based position of an exact description match, not the
    // interface index.
    QCOMPARE(before.findByDescription(QStringLiteral("ppp0 (DSL)")), 3u);

    // The dial-up link reconnects: same name, new and higher index, after a tunnel came up.
    source.rows = {row(1, QStringLiteral("lo")), row(2, QStringLiteral("eth0")),
                   row(4, QStringLiteral("wlan0")), row(6, QStringLiteral("tun0")),
                   row(8, QStringLiteral("ppp0 (DSL)"))};
    IfTable after;
    QVERIFY(ReadIfTable(source, after));
    // Index 8 now sorts last among five rows, so the same description moves from position 3 to
    // position 5.
    QCOMPARE(after.findByDescription(QStringLiteral("ppp0 (DSL)")), 5u);
    QCOMPARE(after.description(3), QStringLiteral("wlan0")); // what position 3 names now
    // A prefix of the description is no match; 0 means not found.
    QCOMPARE(after.findByDescription(QStringLiteral("ppp0")), 0u);
    QCOMPARE(after.findByDescription(QStringLiteral("gone")), 0u);
}

void TstIfTable::brokenBufferIsFailedReading_data()
{
    QTest::addColumn<QByteArray>("buffer");
    // Except in the "64-bit counters missing" row, the count equals the number of rows the buffer
    // claims, so only the buffer is at fault.
    QTest::addColumn<int>("counters"); // entries in each 64-bit vector

    IfTable two = buildIfTable({row(1, QStringLiteral("lo")), row(2, QStringLiteral("eth0"))});
    QByteArray saysThree = two.buffer;
    // Overwrites the count prefix so it claims a third row the buffer does not hold.
    qToLittleEndian<quint32>(3, saysThree.data());
    QTest::newRow("count says 3, buffer holds 2 rows") << saysThree << 3;
    QTest::newRow("last row one byte short") << two.buffer.left(two.buffer.size() - 1) << 2;
    QTest::newRow("no room for the count") << QByteArray(3, '\0') << 0;
    QTest::newRow("empty buffer") << QByteArray() << 0;
    QTest::newRow("64-bit counters missing") << two.buffer << 1;
    QByteArray huge(4, '\0');
    qToLittleEndian<quint32>(0xFFFFFFFFu, huge.data());
    // A count of 0xFFFFFFFF with no rows behind it: 4 + count * 860 lies far beyond the 4 bytes
    // present.
    QTest::newRow("count near 2^32") << huge << 0;
}

void TstIfTable::brokenBufferIsFailedReading()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, counters);
    RawSource source;
    source.table.buffer = buffer;
    source.table.inOctets64.assign(size_t(counters), 0);
    source.table.outOctets64.assign(size_t(counters), 0);
    IfTable t;
    QVERIFY(!ReadIfTable(source, t));
    // Rows past the end of the buffer read as empty, never past it.
    for (quint32 k = 1; k <= 3; ++k) {
        // Row k ends at 4 + k * 860; only rows ending past the buffer are checked. With one byte
        // cut from two rows (1723 bytes), row 1 ends at 864 and row 2 at 1724, so only rows 2 and
        // 3 must read empty. The checks run on the rejected source table, not on t.
        if (4 + qsizetype(k) * 860 > buffer.size()) {
            QVERIFY(source.table.row(k).isEmpty());
            QCOMPARE(source.table.dword(k, IfRow::dwIndex), 0u);
        }
    }
}

void TstIfTable::descriptionCutOnCharacterBoundary_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("stored");
    // 255 bytes are kept, so the field always ends in a NUL.
    const QString a253(253, QLatin1Char('a'));
    const QString a252(252, QLatin1Char('a'));
    QTest::newRow("two-byte character fits exactly")
        << a253 + QStringLiteral("é") << a253 + QStringLiteral("é");
    QTest::newRow("two-byte character one byte over")
        << a253 + QStringLiteral("aé") << a253 + QStringLiteral("a");
    QTest::newRow("euro sign fits") << a252 + QStringLiteral("€") << a252 + QStringLiteral("€");
    QTest::newRow("euro sign over") << a253 + QStringLiteral("€") << a253;
    // The 4-byte emoji needs 252 + 4 = 256 bytes, one over the limit, so it is dropped whole.
    QTest::newRow("four-byte character over") << a252 + QStringLiteral("😀") << a252;
    // 200 ü take 400 bytes; 127 of them take 254, one more would take 256, so 127 are kept.
    QTest::newRow("all umlauts") << QString(200, QChar(0xFC)) << QString(127, QChar(0xFC));
}

void TstIfTable::descriptionCutOnCharacterBoundary()
{
    QFETCH(QString, description);
    QFETCH(QString, stored);
    IfRowData r = row(1, QStringLiteral("x"));
    r.description = description;
    const IfTable t = buildIfTable({r});
    QCOMPARE(t.description(1), stored);
    // dwDescrLen counts the stored UTF-8 bytes, not characters.
    QCOMPARE(t.dword(1, IfRow::dwDescrLen), quint32(stored.toUtf8().size()));
    // No replacement character means no half character was kept and then decoded.
    QVERIFY(!t.description(1).contains(QChar(QChar::ReplacementCharacter)));
}

void TstIfTable::kernelTableOfThisMachine()
{
    // Reads the namespace this test process runs in.
    NetlinkIfTableSource source;
    IfTable t;
    QVERIFY(ReadIfTable(source, t));
    QVERIFY(t.rowCount() >= 1);
    // Every namespace has its loopback, and it is always index 1.
    QCOMPARE(t.dword(1, IfRow::dwIndex), 1u);
    QCOMPARE(t.description(1).section(QLatin1Char(' '), 0, 0), QStringLiteral("lo"));
    // The kernel source marks the loopback with type 24.
    QCOMPARE(t.dword(1, IfRow::dwType), 24u);
    // Indexes must rise strictly from row to row, the order ReadIfTable sorts into.
    for (quint32 k = 2; k <= t.rowCount(); ++k)
        QVERIFY(t.dword(k, IfRow::dwIndex) > t.dword(k - 1, IfRow::dwIndex));
    // The same source reads again over its open socket.
    IfTable again;
    QVERIFY(ReadIfTable(source, again));
    QCOMPARE(again.rowCount(), t.rowCount());
}

void TstIfTable::kernelSourceFailsWithoutSocketAndRecovers()
{
    NetlinkIfTableSource source;
    rlimit saved{};
    // The limit is saved so it can be put back before any check can end the test.
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    // Lower the limit to the lowest free descriptor: the next socket cannot be opened.
    const int lowestFree = open("/dev/null", O_RDONLY);
    QVERIFY(lowestFree >= 0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &tight) == 0);
    IfTable t;
    const bool readWithoutSocket = ReadIfTable(source, t);
    // Restored before the QVERIFY, because a failing check returns at once and would leave the
    // process unable to open files.
    QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QVERIFY(!readWithoutSocket);
    // A failed reading leaves the table with no rows.
    QCOMPARE(t.rowCount(), 0u);

    // The same source succeeds once descriptors are available again.
    QVERIFY(ReadIfTable(source, t));
    QVERIFY(t.rowCount() >= 1);
}

QTEST_GUILESS_MAIN(TstIfTable)
#include "tst_iftable.moc"
