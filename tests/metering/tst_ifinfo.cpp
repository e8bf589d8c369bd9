// The interface information text from a scripted row.

#include "metering/ifinfo.h"
#include "metering/iftablebuilder.h"

#include <QTest>

class TstIfInfo : public QObject
{
    Q_OBJECT

private slots:
    void twentySevenLines();
    void zeroLengthAddressAndNulPadding();
    void notARow();
};

void TstIfInfo::twentySevenLines()
{
    IfRowData r;
    r.index = 7;
    r.type = 23;
    r.mtu = 1492;
    // The speed is shown unchanged at its 32-bit maximum, 4294967295.
    r.speed = 4294967295u;
    // Six address bytes are shown as upper-case hex pairs joined by dashes.
    r.physAddr = QByteArray::fromHex("000C6E3A51F2");
    r.adminStatus = 1;
    r.operStatus = 5;
    r.lastChange = 12;
    // At and above 2^31; the 64-bit counter shows its low 32 bits.
    r.inOctets = 2147483648u;
    r.outOctets = (quint64(1) << 32) + 3000000000u;
    r.inUcastPkts = 5, r.inNUcastPkts = 4, r.inDiscards = 1, r.inErrors = 2, r.inUnknownProtos = 3;
    r.outUcastPkts = 10, r.outNUcastPkts = 9, r.outDiscards = 6, r.outErrors = 8, r.outQLen = 1000;
    r.description = QStringLiteral("ppp0");
    const IfTable table = buildIfTable({r});

    // Rows are fetched by one-based position, not by interface index.
    const QString text = IfInfoText(table.row(1));
    // Four sections, each with its header line, give the 27 lines; CRLF separates them.
    const QStringList expected =
        QStringLiteral("-------IN-------|1|2|4|2147483648|5|3|"
                       "------OTHER------|1|4|7|12|1492|5|"
                       "-------OUT-------|6|8|9|3000000000|1000|10|"
                       "------OTHER------|6|4294967295|23|00-0C-6E-3A-51-F2|ppp0")
            .split(QLatin1Char('|'));
    QCOMPARE(text.split(QStringLiteral("\r\n")), expected);
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
    // 27 lines joined with CRLF and no final line break make 26 pairs.
    QCOMPARE(text.count(QLatin1Char('\n')), 26);
    QCOMPARE(text.count(QLatin1Char('\r')), 26);
}

void TstIfInfo::zeroLengthAddressAndNulPadding()
{
    IfRowData r;
    r.index = 1;
    r.description = QStringLiteral("lo");
    const IfTable table = buildIfTable({r});
    const QStringList lines = IfInfoText(table.row(1)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 27);
    // A row with no speed set shows 0 there.
    QCOMPARE(lines[22], QStringLiteral("0"));
    // An empty address still shows as six zero bytes.
    QCOMPARE(lines[25], QStringLiteral("00-00-00-00-00-00"));
    // 256 bytes of field, cut at the first NUL; later bytes are padding, not text.
    QByteArray row = table.row(1);
    // Detaching makes the next write change only this copy, not the table's row.
    row.detach();
    row[604 + 10] = 'X';
    QCOMPARE(IfInfoText(row).split(QStringLiteral("\r\n")).last(), QStringLiteral("lo"));
}

void TstIfInfo::notARow()
{
    // An empty array is not a row and gives empty text.
    QVERIFY(IfInfoText(QByteArray()).isEmpty());
    // A block of 859 zero bytes is not taken as a row either.
    QVERIFY(IfInfoText(QByteArray(859, '\0')).isEmpty());
}

QTEST_GUILESS_MAIN(TstIfInfo)
#include "tst_ifinfo.moc"
