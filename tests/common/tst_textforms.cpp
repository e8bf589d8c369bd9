/*
 * Checks the text forms used for figures and settings: numbers with a comma decimal separator and
 * no grouping, two rounding rules, and parsers for decimals, billing days, integers, dates and
 * times. Each data table's rows feed one test function through QFETCH. The default locale is fixed
 * first so no result depends on the machine's settings. secondsBetween is tested across midnight
 * and backwards in time.
 */
#include "common/clock.h"
#include "common/textforms.h"

#include <QLocale>
#include <QTest>

using namespace TextForms;

class TstTextForms : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test, so a default locale from the system cannot leak into any form
    // checked below.
    void initTestCase()
    {
        // The forms must not follow the system's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void number_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        // Rounding is half away from zero, and it must survive binary inexactness. 2.675 and 1.005
        // are stored slightly below their written value, yet they still round up to 2,68 and 1,01.
        QTest::newRow("1536 bytes in kB") << 1.5 << 1 << "1,5";
        QTest::newRow("whole number") << 3.0 << 2 << "3,00";
        QTest::newRow("zero pattern 0") << 0.0 << 0 << "0";
        QTest::newRow("below one keeps the zero") << 0.5 << 2 << "0,50";
        QTest::newRow("half away from zero") << 0.125 << 2 << "0,13";
        QTest::newRow("2,675 held inexactly") << 2.675 << 2 << "2,68";
        QTest::newRow("1,005 held inexactly") << 1.005 << 2 << "1,01";
        QTest::newRow("half to whole") << 88.5 << 0 << "89";
        // 89 s is 1.483 minutes, which rounds to 1, while 29 s is 0.483 minutes and rounds to 0.
        QTest::newRow("89 s in minutes") << 89.0 / 60 << 0 << "1";
        QTest::newRow("29 s in minutes") << 29.0 / 60 << 0 << "0";
        // A carry can cross the comma and add a digit: 9.995 gives 10,00 and 999.96 gives 1000,0.
        QTest::newRow("carry into the integer part") << 9.995 << 2 << "10,00";
        QTest::newRow("carry makes a new digit") << 999.96 << 1 << "1000,0";
        QTest::newRow("no grouping") << 1234567.891 << 3 << "1234567,891";
        QTest::newRow("four places") << 0.00005 << 4 << "0,0001";
        QTest::newRow("below half rounds down") << 0.00004999 << 4 << "0,0000";
        QTest::newRow("negative half away") << -2.5 << 0 << "-3";
        // A result that rounds to zero carries no minus sign, even when the value was negative.
        QTest::newRow("negative zero has no sign") << -0.001 << 2 << "0,00";
        // 5368709120 bytes over 1048576 is exactly 5120, shown with its two decimals.
        QTest::newRow("large volume in MB") << 5368709120.0 / 1048576 << 2 << "5120,00";
        QTest::newRow("tiny value") << 1e-20 << 2 << "0,00";
        // Large values are written out in full digits, never in exponent form.
        QTest::newRow("big value") << 1e15 << 1 << "1000000000000000,0";
    }
    void number()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(formatNumber(value, decimals), expected);
    }

    void halfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expected");
        // roundHalfEven rounds to four places, and an exact half goes to the even digit: 0.00125
        // becomes 0.0012, while 0.00135 becomes 0.0014.
        QTest::newRow("exact half down to even") << 0.00125 << 0.0012;
        QTest::newRow("exact half up to even") << 0.00135 << 0.0014;
        QTest::newRow("above half") << 0.001251 << 0.0013;
        // QCOMPARE on doubles is a fuzzy comparison, so a product such as 0.015 × 10 only has to
        // land near 0.15.
        QTest::newRow("price times MB") << 0.015 * 10 << 0.15;
        QTest::newRow("already short") << 12.5 << 12.5;
        QTest::newRow("negative half to even") << -0.00125 << -0.0012;
    }
    void halfEven()
    {
        QFETCH(double, value);
        QFETCH(double, expected);
        QCOMPARE(roundHalfEven(value, 4), expected);
    }

    void trimmed()
    {
        // Formats with at most four places and drops trailing zeros; a whole value loses its comma
        // entirely.
        QCOMPARE(formatTrimmed(0.15, 4), QStringLiteral("0,15"));
        QCOMPARE(formatTrimmed(3.0, 4), QStringLiteral("3"));
        QCOMPARE(formatTrimmed(0.0, 4), QStringLiteral("0"));
        QCOMPARE(formatTrimmed(1.23456, 4), QStringLiteral("1,2346"));
    }

    void parseDecimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("expected");
        // The comma is the only decimal separator, and a point makes the text invalid. Surrounding
        // blanks are ignored, and a missing digit on either side of the comma is allowed, but a
        // comma alone is not.
        QTest::newRow("comma") << "0,015" << true << 0.015;
        QTest::newRow("whole") << "12" << true << 12.0;
        QTest::newRow("default price") << "0,0000" << true << 0.0;
        QTest::newRow("base fee") << "9,95" << true << 9.95;
        QTest::newRow("blanks") << " 1,5 " << true << 1.5;
        QTest::newRow("no leading digit") << ",5" << true << 0.5;
        QTest::newRow("trailing comma") << "5," << true << 5.0;
        QTest::newRow("negative") << "-1,25" << true << -1.25;
        QTest::newRow("point is no decimal separator") << "1.5" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("two commas") << "1,2,3" << false << 0.0;
        QTest::newRow("comma alone") << "," << false << 0.0;
    }
    void parseDecimal()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, expected);
        const auto v = TextForms::parseDecimal(text);
        QCOMPARE(v.has_value(), ok);
        if (ok)
            QCOMPARE(*v, expected);
    }

    void billingDay()
    {
        // The trailing point of a day such as "15." is optional; a point alone or leading letters
        // give no value.
        QCOMPARE(parseBillingDay(QStringLiteral("15.")), std::optional<int>(15));
        QCOMPARE(parseBillingDay(QStringLiteral("15")), std::optional<int>(15));
        QCOMPARE(parseBillingDay(QStringLiteral("1.")), std::optional<int>(1));
        QCOMPARE(parseBillingDay(QStringLiteral(".")), std::nullopt);
        QCOMPARE(parseBillingDay(QStringLiteral("x1")), std::nullopt);
    }

    void integers()
    {
        QCOMPARE(parseInteger(QStringLiteral("500")), std::optional<qint64>(500));
        // 5368709120 exceeds 32 bits, so the result must be a 64-bit integer.
        QCOMPARE(parseInteger(QStringLiteral("5368709120")), std::optional<qint64>(5368709120LL));
        QCOMPARE(parseInteger(QStringLiteral("5,0")), std::nullopt);
        QCOMPARE(parseInteger(QString()), std::nullopt);
    }

    void datesAndTimes()
    {
        // Dates are written as dd.MM.yyyy and times as HH:mm:ss, each with leading zeros.
        QCOMPARE(shortDate(QDate(2004, 3, 5)), QStringLiteral("05.03.2004"));
        QCOMPARE(longTime(QTime(9, 3, 2)), QStringLiteral("09:03:02"));
        QCOMPARE(longTime(QTime(23, 59, 50)), QStringLiteral("23:59:50"));
        QCOMPARE(parseShortDate(QStringLiteral("05.03.2004")), std::optional<QDate>(QDate(2004, 3, 5)));
        // An impossible day or an hour of 25 gives no value instead of a wrapped date or time.
        QCOMPARE(parseShortDate(QStringLiteral("31.02.2004")), std::nullopt);
        QCOMPARE(parseShortDate(QStringLiteral("garbage")), std::nullopt);
        QCOMPARE(parseLongTime(QStringLiteral("14:03:22")), std::optional<QTime>(QTime(14, 3, 22)));
        QCOMPARE(parseLongTime(QStringLiteral("25:00:00")), std::nullopt);
    }

    void secondsAcrossMidnightAndBack()
    {
        // 23:59:50 to 00:00:20 on the next day is 30 s; an end before the start gives a negative
        // count.
        QCOMPARE(secondsBetween(QDate(2026, 1, 1), QTime(23, 59, 50), QDate(2026, 1, 2), QTime(0, 0, 20)), 30);
        QCOMPARE(secondsBetween(QDate(2026, 1, 1), QTime(12, 0, 0), QDate(2026, 1, 1), QTime(11, 59, 0)), -60);
    }
};

QTEST_GUILESS_MAIN(TstTextForms)
#include "tst_textforms.moc"
