// The daytime reply parser: a table of replies, then properties over random bytes.

#include "timesync/daytimereply.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// English abbreviations indexed by month - 1, as the layout spells them.
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QByteArray twoDigits(int n)
{
    // Pads to at least two digits: 7 gives "07", and 17 stays "17".
    return QByteArray::number(n).rightJustified(2, '0');
}

// A reply in the layout, month spelled as given.
QByteArray reply(const QDate& d, const QTime& t, const QByteArray& month, const QByteArray& tail = {})
{
    // Builds "DD Mon YYYY HH:MM:SS" plus the tail. The year is padded to four digits, so the
    // fields start at offsets 0, 3, 7 and 12 and end at 20.
    return twoDigits(d.day()) + ' ' + month + ' ' + QByteArray::number(d.year()).rightJustified(4, '0') +
           ' ' + twoDigits(t.hour()) + ':' + twoDigits(t.minute()) + ':' + twoDigits(t.second()) + tail;
}

} // namespace

class TstDaytimeReply : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void randomBytesGiveRealDatesOrNothing();
    void everyRealDateIsRead();
};

void TstDaytimeReply::table_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QDate>("date"); // invalid: nothing read
    QTest::addColumn<QTime>("time");

    const QDate dec17(2026, 12, 17);
    const QTime ten(10, 0, 0);
    const QDate none;
    const QTime noTime;

    // Lengths.
    QTest::newRow("empty") << QByteArray() << none << noTime;
    QTest::newRow("one byte") << QByteArray("1") << none << noTime;
    // One byte short of the 20 the layout needs.
    QTest::newRow("19 chars") << QByteArray("17 Dec 2026 10:00:0") << none << noTime;
    QTest::newRow("20 chars, no zone") << QByteArray("17 Dec 2026 10:00:00") << dec17 << ten;
    // Capital "DEC", and a zone and CRLF beyond the 20 bytes that are read.
    QTest::newRow("26 chars with zone and CRLF")
        << QByteArray("17 DEC 2026 10:00:00 CET\r\n") << dec17 << ten;
    QTest::newRow("4 KB junk") << QByteArray(4096, '\xA5') << none << noTime;
    // Bytes after position 20, however many, do not stop a reading.
    QTest::newRow("4 KB after a good time")
        << QByteArray("17 Dec 2026 10:00:00 CET\r\n") + QByteArray(4096, 'x') << dec17 << ten;
    QTest::newRow("all NUL") << QByteArray(26, '\0') << none << noTime;

    // Month names in any letter case, each month found.
    QTest::newRow("small letters") << QByteArray("01 jan 2027 00:00:00") << QDate(2027, 1, 1) << QTime(0, 0);
    QTest::newRow("capitals") << QByteArray("30 JUN 2026 23:59:59") << QDate(2026, 6, 30)
                              << QTime(23, 59, 59);
    QTest::newRow("mixed") << QByteArray("15 sEp 2026 08:07:06") << QDate(2026, 9, 15) << QTime(8, 7, 6);
    QTest::newRow("no such month") << QByteArray("17 Foo 2026 10:00:00") << none << noTime;
    QTest::newRow("month names one letter short") << QByteArray("17 De  2026 10:00:00") << none << noTime;

    // Only real dates and times.
    QTest::newRow("31 Feb") << QByteArray("31 Feb 2026 10:00:00") << none << noTime;
    QTest::newRow("29 Feb, no leap year") << QByteArray("29 Feb 2026 10:00:00") << none << noTime;
    QTest::newRow("29 Feb, leap year") << QByteArray("29 Feb 2028 10:00:00") << QDate(2028, 2, 29) << ten;
    // 2100 is divisible by 100 but not by 400, so it has no 29 February.
    QTest::newRow("29 Feb 2100") << QByteArray("29 Feb 2100 10:00:00") << none << noTime;
    QTest::newRow("31 Apr") << QByteArray("31 Apr 2026 10:00:00") << none << noTime;
    QTest::newRow("day 00") << QByteArray("00 Dec 2026 10:00:00") << none << noTime;
    // Year 0000 is rejected even though it fills the four-digit field.
    QTest::newRow("year 0000") << QByteArray("17 Dec 0000 10:00:00") << none << noTime;
    QTest::newRow("foo month, 25:61") << QByteArray("17 Foo 2026 25:61:00") << none << noTime;
    QTest::newRow("25:00:00") << QByteArray("17 Dec 2026 25:00:00") << none << noTime;
    QTest::newRow("24:00:00") << QByteArray("17 Dec 2026 24:00:00") << none << noTime;
    QTest::newRow("minute 60") << QByteArray("17 Dec 2026 10:60:00") << none << noTime;
    // Second 60 is refused along with other impossible times.
    QTest::newRow("leap second") << QByteArray("31 Dec 2026 23:59:60") << none << noTime;

    // Digits are ASCII digits, the time has its colons.
    QTest::newRow("blank for a leading zero") << QByteArray(" 7 Dec 2026 10:00:00") << none << noTime;
    QTest::newRow("sign") << QByteArray("+7 Dec 2026 10:00:00") << none << noTime;
    QTest::newRow("dashes in the time") << QByteArray("17 Dec 2026 10-00-00") << none << noTime;
    QTest::newRow("other order (ISO)") << QByteArray("2026-12-17 10:00:00 UTC") << none << noTime;
    QTest::newRow("non-ASCII in the month") << QByteArray("17 D\xC3\xA9"
                                                          "c 2026 10:00:00")
                                            << none << noTime;
    QTest::newRow("fullwidth digit") << QByteArray("\xEF\xBC\x91"
                                                   "7 Dec 2026 10:00:00")
                                     << none << noTime;
    QTest::newRow("Latin-1 letters that fold like ASCII") << QByteArray("17 D\xC9"
                                                                        "C 2026 10:00:00")
                                                          << none << noTime;
    // Separators are not examined.
    QTest::newRow("any separators") << QByteArray("17\xA0"
                                                  "Dec/2026T10:00:00")
                                    << dec17 << ten;
}

void TstDaytimeReply::table()
{
    QFETCH(QByteArray, input);
    QFETCH(QDate, date);
    QFETCH(QTime, time);

    // An invalid date in the row means no reading is expected.
    const std::optional<DaytimeReading> r = parseDaytimeReply(input);
    QCOMPARE(r.has_value(), date.isValid());
    if (r) {
        QCOMPARE(r->date, date);
        QCOMPARE(r->time, time);
    }
}

// Whatever the bytes, a reading is a real date and time, and it is the one
// the first 20 bytes spell.
void TstDaytimeReply::randomBytesGiveRealDatesOrNothing()
{
    // A fixed seed makes every run check the same 200000 inputs.
    QRandomGenerator rng(20261217);
    // Template of the layout: 9 stands for a digit, M for a month letter, and ':' is copied.
    // Blanks stay random, because separators are not examined.
    const QByteArray shape("99 MMM 9999 99:99:99");
    int read = 0;
    for (int i = 0; i < 200000; ++i) {
        // Lengths from 0 to 39, so inputs both shorter and longer than 20 bytes occur.
        QByteArray bytes(rng.bounded(0, 40), Qt::Uninitialized);
        // Half of them close to the layout (each byte of its kind, one in
        // twenty any byte at all), so that readings happen.
        const bool nearLayout = rng.bounded(2) == 0;
        const char* month = MonthNames[rng.bounded(12)];
        for (qsizetype k = 0; k < bytes.size(); ++k) {
            char c = char(rng.bounded(256));
            // Within the first 20 bytes, one byte in twenty stays random. For example, byte 5
            // takes month[2], the last letter of the month, with bit 0x20 flipped half the time to
            // change its case.
            if (nearLayout && k < shape.size() && rng.bounded(20) != 0) {
                if (shape[k] == '9')
                    c = char('0' + rng.bounded(10));
                else if (shape[k] == 'M')
                    c = char(month[k - 3] ^ (rng.bounded(2) ? 0x20 : 0));
                else if (shape[k] == ':')
                    c = ':';
            }
            bytes[k] = c;
        }

        const std::optional<DaytimeReading> r = parseDaytimeReply(bytes);
        if (!r)
            continue;
        ++read;
        QVERIFY(r->date.isValid());
        QVERIFY(r->time.isValid());
        QCOMPARE(r->time.msec(), 0);
        // The reading is spelled back in the layout and compared field by field: the month without
        // regard to case, and the separators skipped.
        const QByteArray spelled = reply(r->date, r->time, MonthNames[r->date.month() - 1]);
        QCOMPARE(bytes.left(2), spelled.left(2));
        QCOMPARE(bytes.mid(3, 3).toLower(), spelled.mid(3, 3).toLower());
        QCOMPARE(bytes.mid(7, 4), spelled.mid(7, 4));
        QCOMPARE(bytes.mid(12, 8), spelled.mid(12, 8));
    }
    // Guards against a generator that never yields readable input, which would let the loop pass
    // without checking anything.
    QVERIFY2(read > 100, "the generator should reach some readings");
}

// Every real date and time from 1970 to 9909 is read back, whatever the case of the
// month and whatever follows position 20.
void TstDaytimeReply::everyRealDateIsRead()
{
    QRandomGenerator rng(867);
    for (int i = 0; i < 20000; ++i) {
        // 2900000 days is about 7940 years, so the last dates fall in 9909 and every year fits the
        // four-digit field.
        const QDate d = QDate(1970, 1, 1).addDays(rng.bounded(0, 2900000));
        // Whole seconds from 0 to 86399, so the milliseconds are 0, as a reading always has them.
        const QTime t = QTime::fromMSecsSinceStartOfDay(rng.bounded(0, 86400) * 1000);
        QByteArray month = MonthNames[d.month() - 1];
        for (char& c : month) {
            if (rng.bounded(2))
                c = char(c ^ 0x20); // the other letter case
        }
        // Up to 29 random bytes, NUL among them, follow position 20.
        QByteArray tail(rng.bounded(0, 30), Qt::Uninitialized);
        for (char& c : tail)
            c = char(rng.bounded(256));

        const QByteArray input = reply(d, t, month, tail);
        const std::optional<DaytimeReading> r = parseDaytimeReply(input);
        QVERIFY2(r.has_value(), input.constData());
        QCOMPARE(r->date, d);
        QCOMPARE(r->time, t);
    }
}

QTEST_GUILESS_MAIN(TstDaytimeReply)
#include "tst_daytimereply.moc"
