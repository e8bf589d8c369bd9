/*
 * Checks the sums read from the connection log. billingPeriodFor turns a day and a billing day of
 * the month into a period. LoadDayTotals, LoadPeriodTotals and LogDatabase::sum add up Dauer, both
 * volumes, Volumen and Kosten over a day's or a period's rows. Logs are filled through OpenLog's
 * appendRow, or through RawLog for rows the meter never writes. Outputs start as junk(), so a test
 * can tell whether a load wrote them, and each load's Status or Result says whether the sums could
 * be read.
 */
#include "common/paths.h"
#include "log/logdatabase.h"
#include "log/totals.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/rawlog.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <limits>

#include <QRegularExpression>
#include <QTest>

namespace {

// A field left as nullopt is stored empty, for rows missing a Datum, Kosten, Dauer or a volume.
ConnectionRecord row(std::optional<QDate> datum, std::optional<qint64> dauer, std::optional<qint64> tx,
                     std::optional<qint64> rx, std::optional<qint64> vol, std::optional<double> kosten)
{
    ConnectionRecord r;
    r.Datum = datum;
    r.Dauer = dauer;
    r.VolumenTX = tx;
    r.VolumenRX = rx;
    r.Volumen = vol;
    r.Kosten = kosten;
    return r;
}

struct OpenLog
{
    // Yes lets the opening create the log. Each row is appended even after a failed one, because
    // appendRow runs before && ok. ok ends false if any append failed or the log is missing.
    explicit OpenLog(const QList<ConnectionRecord>& rows) : log(boxes)
    {
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        log.OpenLogDatabase(AppPaths::fromEnvironment().appPath(), QStringLiteral("icdb.mdb"));
        for (const auto& r : rows)
            ok = log.appendRow(r) && ok;
        ok = ok && !log.dbMissing();
    }
    ScriptedMessageBoxes boxes;
    LogDatabase log;
    bool ok = true;
};

void verifyTotals(const LogTotals& t, qint64 dauer, qint64 tx, qint64 rx, qint64 vol, double costs)
{
    QCOMPARE(t.Dauer, dauer);
    QCOMPARE(t.VolTX, tx);
    QCOMPARE(t.VolRX, rx);
    QCOMPARE(t.Vol, vol);
    QCOMPARE(t.Costs, costs);
}

// Every field is non-zero, so a load that leaves its output alone can be told apart from one that
// writes zeros.
LogTotals junk()
{
    return LogTotals{1, 2, 3, 4, 5.0};
}

} // namespace

class TstTotals : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the billing day, today, and the period that must contain today. The end is
    // always the day before the next period's start.
    void billingPeriod_data()
    {
        QTest::addColumn<int>("billingDay");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        // The worked periods.
        QTest::newRow("1, 5 Mar 2004") << 1 << QDate(2004, 3, 5) << QDate(2004, 3, 1) << QDate(2004, 3, 31);
        QTest::newRow("15, 20 Mar 2004")
            << 15 << QDate(2004, 3, 20) << QDate(2004, 3, 15) << QDate(2004, 4, 14);
        QTest::newRow("15, 10 Mar 2004")
            << 15 << QDate(2004, 3, 10) << QDate(2004, 2, 15) << QDate(2004, 3, 14);
        QTest::newRow("15, 10 Jan 2004")
            << 15 << QDate(2004, 1, 10) << QDate(2003, 12, 15) << QDate(2004, 1, 14);
        // Billing day 31 starts on 31 Jan. February 2004 has no 31st, so the next period starts on
        // its last day, 29 Feb, and this one ends on 28 Feb.
        QTest::newRow("31, 31 Jan 2004")
            << 31 << QDate(2004, 1, 31) << QDate(2004, 1, 31) << QDate(2004, 2, 28);
        // 2005 is no leap year, so the next start is 28 Feb and this period ends on 27 Feb.
        QTest::newRow("30, 30 Jan 2005")
            << 30 << QDate(2005, 1, 30) << QDate(2005, 1, 30) << QDate(2005, 2, 27);
        // On and beside the billing day.
        QTest::newRow("15, on the 15th")
            << 15 << QDate(2004, 3, 15) << QDate(2004, 3, 15) << QDate(2004, 4, 14);
        QTest::newRow("15, on the 14th")
            << 15 << QDate(2004, 3, 14) << QDate(2004, 2, 15) << QDate(2004, 3, 14);
        QTest::newRow("1, New Year's Eve")
            << 1 << QDate(2004, 12, 31) << QDate(2004, 12, 1) << QDate(2004, 12, 31);
        QTest::newRow("1, New Year") << 1 << QDate(2005, 1, 1) << QDate(2005, 1, 1) << QDate(2005, 1, 31);
        // A billing day the month lacks falls on its last day: start, end and previous-month start.
        QTest::newRow("31, 29 Feb 2004 starts")
            << 31 << QDate(2004, 2, 29) << QDate(2004, 2, 29) << QDate(2004, 3, 30);
        // On 28 Feb 2004 the period is still the one from 31 Jan, because 29 Feb, February's last
        // day, starts the next.
        QTest::newRow("31, 28 Feb 2004 still January's")
            << 31 << QDate(2004, 2, 28) << QDate(2004, 1, 31) << QDate(2004, 2, 28);
        QTest::newRow("31, 1 Mar 2004 from February's last")
            << 31 << QDate(2004, 3, 1) << QDate(2004, 2, 29) << QDate(2004, 3, 30);
        QTest::newRow("30, 1 Mar 2005 from February's last")
            << 30 << QDate(2005, 3, 1) << QDate(2005, 2, 28) << QDate(2005, 3, 29);
        QTest::newRow("29, 28 Feb 2005 starts")
            << 29 << QDate(2005, 2, 28) << QDate(2005, 2, 28) << QDate(2005, 3, 28);
        QTest::newRow("29, 28 Feb 2004 ends")
            << 29 << QDate(2004, 2, 28) << QDate(2004, 1, 29) << QDate(2004, 2, 28);
        QTest::newRow("31, 30 Apr 2004")
            << 31 << QDate(2004, 4, 30) << QDate(2004, 4, 30) << QDate(2004, 5, 30);
        QTest::newRow("31, 15 May 2004")
            << 31 << QDate(2004, 5, 15) << QDate(2004, 4, 30) << QDate(2004, 5, 30);
        QTest::newRow("31, across the year")
            << 31 << QDate(2005, 1, 15) << QDate(2004, 12, 31) << QDate(2005, 1, 30);
        // Out of range: below 1 counts as 1, beyond 31 as the month's last day.
        QTest::newRow("0 as 1") << 0 << QDate(2004, 3, 5) << QDate(2004, 3, 1) << QDate(2004, 3, 31);
        // 45 acts as the month's last day. February's last day, 29 Feb 2004, starts the period and
        // 31 Mar starts the next, so this period ends on 30 Mar.
        QTest::newRow("45 as the last day")
            << 45 << QDate(2004, 3, 5) << QDate(2004, 2, 29) << QDate(2004, 3, 30);
    }
    void billingPeriod()
    {
        QFETCH(int, billingDay);
        QFETCH(QDate, today);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        const BillingPeriod p = billingPeriodFor(today, billingDay);
        QCOMPARE(p.periodStart, start);
        QCOMPARE(p.periodEnd, end);
    }

    // For every billing day from 1 to 31 and every day of three years, three checks must hold.
    // Today lies inside its period, and the start falls on the billing day or on the month's last
    // day. The day after the end starts the next period, so periods neither overlap nor leave
    // gaps.
    void periodsTileTheCalendar()
    {
        for (int d = 1; d <= 31; ++d) {
            for (QDate day(2003, 1, 1); day <= QDate(2005, 12, 31); day = day.addDays(1)) {
                const BillingPeriod p = billingPeriodFor(day, d);
                QVERIFY(p.periodStart <= day && day <= p.periodEnd);
                QCOMPARE(p.periodStart.day(), std::min(d, p.periodStart.daysInMonth()));
                QCOMPARE(billingPeriodFor(p.periodEnd.addDays(1), d).periodStart, p.periodEnd.addDays(1));
            }
        }
    }

    void sumsTheDayAndThePeriod()
    {
        TestEnv env;
        const QDate today(2004, 3, 10); // with "15." the period is 15 Feb to 14 Mar 2004
        OpenLog open({
            row(today, 100, 10, 20, 30, 0.5),
            row(today, 50, 1, 2, 3, std::nullopt),                // no Kosten: the rest still counts
            row(QDate(2004, 3, 14), 10, 100, 200, 300, 0.25),     // the period's last day
            row(QDate(2004, 3, 15), 1000, 1000, 2000, 3000, 9.0), // the day after it
            row(QDate(2004, 2, 15), 7, 7, 7, 14, 0.125),          // the period's first day
            row(QDate(2004, 2, 14), 1000, 1000, 2000, 3000, 9.0), // the day before it
            row(std::nullopt, 999, 999, 999, 999, 99.0),          // no Datum: counts nowhere
            row(QDate(2004, 3, 11), std::nullopt, std::nullopt, 5, std::nullopt, 1.0),
        });
        QVERIFY(open.ok);

        // Day totals: only the two rows of 10 Mar count. The row without Kosten adds its Dauer and
        // volumes but no cost, giving 150, 11, 22, 33 and 0.5.
        LogTotals day = junk();
        LoadDayTotals(open.log, today, day);
        verifyTotals(day, 150, 11, 22, 33, 0.5);

        LogTotals mon = junk();
        BillingPeriod period;
        LoadPeriodTotals(open.log, today, QStringLiteral("15."), mon, period);
        QCOMPARE(period.periodStart, QDate(2004, 2, 15));
        QCOMPARE(period.periodEnd, QDate(2004, 3, 14));
        // The period holds the rows of 10 Mar, 14 Mar, 15 Feb and 11 Mar. On the 11 Mar row, the
        // empty Dauer, TX and Volumen add nothing, while RX 5 and Kosten 1.0 still count.
        verifyTotals(mon, 100 + 50 + 10 + 7, 10 + 1 + 100 + 7, 20 + 2 + 200 + 7 + 5, 30 + 3 + 300 + 14,
                     0.5 + 0.25 + 0.125 + 1.0);

        // A day without rows overwrites the previous totals with zeros.
        LoadDayTotals(open.log, QDate(2004, 3, 12), day);
        verifyTotals(day, 0, 0, 0, 0, 0.0);
    }

    // abTag is the billing day as text. The trailing point is optional, and text with no number,
    // or no text at all, falls back to 1.
    void emptyLogGivesZeroAndThePeriod_data()
    {
        QTest::addColumn<QString>("abTag");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::newRow("15.") << QStringLiteral("15.") << QDate(2004, 2, 15) << QDate(2004, 3, 14);
        QTest::newRow("15 without the point")
            << QStringLiteral("15") << QDate(2004, 2, 15) << QDate(2004, 3, 14);
        QTest::newRow("no number falls back to 1")
            << QStringLiteral("abc") << QDate(2004, 3, 1) << QDate(2004, 3, 31);
        QTest::newRow("empty falls back to 1") << QString() << QDate(2004, 3, 1) << QDate(2004, 3, 31);
    }
    void emptyLogGivesZeroAndThePeriod()
    {
        QFETCH(QString, abTag);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        TestEnv env;
        OpenLog open({});
        QVERIFY(open.ok);
        LogTotals day = junk();
        LogTotals mon = junk();
        BillingPeriod period;
        LoadDayTotals(open.log, QDate(2004, 3, 10), day);
        LoadPeriodTotals(open.log, QDate(2004, 3, 10), abTag, mon, period);
        verifyTotals(day, 0, 0, 0, 0, 0.0);
        verifyTotals(mon, 0, 0, 0, 0, 0.0);
        QCOMPARE(period.periodStart, start);
        QCOMPARE(period.periodEnd, end);
    }

    // The rows sum past 2^32. RX is 3 000 000 000 + 2 500 000 001 + 4 294 967 296 = 9 794 967 297,
    // which must come back exact.
    void periodBeyond4GiBHeldExactly()
    {
        TestEnv env;
        OpenLog open({
            row(QDate(2004, 3, 1), 3600, 1'000'000'000, 3'000'000'000, 4'000'000'000, 1.0),
            row(QDate(2004, 3, 2), 3600, 500'000'000, 2'500'000'001, 3'000'000'001, 2.0),
            row(QDate(2004, 3, 3), 1, 1, 4'294'967'296, 4'294'967'297, 0.0),
        });
        QVERIFY(open.ok);
        LogTotals mon;
        BillingPeriod period;
        LoadPeriodTotals(open.log, QDate(2004, 3, 20), QStringLiteral("1."), mon, period);
        verifyTotals(mon, 7201, 1'500'000'001, 9'794'967'297, 11'294'967'298, 3.0);
    }

    // Rows no meter writes: what they touch is refused with its reason, never
    // summed into a wrapped or silent figure; days without them still sum.
    void impossibleRowsAreRefused_data()
    {
        QTest::addColumn<QString>("rows");     // VALUES for (Datum, Dauer, VolumenTX, VolumenRX, Volumen, Kosten)
        QTest::addColumn<QString>("reason");   // empty: the sums are read
        // The largest qint64, which the rows below treat as an impossible value.
        const qint64 max = std::numeric_limits<qint64>::max();
        const QString huge = QString::number(max);
        // Two impossible rows give the plural message with their count.
        QTest::newRow("2^63-1 and -5") << QStringLiteral("('2004-03-10', 1, 0, %1, %1, 0), "
                                                         "('2004-03-10', 1, 0, -5, -5, 0)").arg(huge)
                                       << QStringLiteral("2 Zeilen des Verbindungsprotokolls haben unmögliche Werte");
        QTest::newRow("2^63-1 beside a sound row")
            << QStringLiteral("('2004-03-10', 1, 0, %1, %1, 0), ('2004-03-10', 1, 0, 10, 10, 0)").arg(huge)
            << QStringLiteral("1 Zeile des Verbindungsprotokolls hat einen unmöglichen Wert");
        // A negative cost is impossible too; only the count is checked here.
        QTest::newRow("negative costs") << QStringLiteral("('2004-03-10', 1, 0, 1, 1, -0.5)")
                                        << QStringLiteral("1 Zeile");
        // Each row below the bound, their sum beyond 64 bits.
        QTest::newRow("sum beyond 64 bits")
            << QString(QStringLiteral("('2004-03-10', 1, 0, 1, 9007199254740992, 0), ")).repeated(1100).chopped(2)
            << QStringLiteral("übersteigt 64 Bit (integer overflow)");
        // A row at the bound itself is accepted in Volumen, RX and Kosten, so the period's Volumen
        // is the bound plus 2 from the sound row of 9 Mar.
        QTest::newRow("bound itself is sound")
            << QStringLiteral("('2004-03-10', 1, 0, 9007199254740992, 9007199254740992, 9007199254740992)")
            << QString();
    }
    // The inserted rows fall on 10 Mar, beside a sound row on 9 Mar. In the overflow case, 1100
    // rows of 9 007 199 254 740 992 sum to about 9.9 × 10^18, past the qint64 maximum of about 9.2
    // × 10^18, though each row alone is accepted.
    void impossibleRowsAreRefused()
    {
        QFETCH(QString, rows);
        QFETCH(QString, reason);
        TestEnv env;
        OpenLog open({row(QDate(2004, 3, 9), 1, 1, 1, 2, 0.5)});
        QVERIFY(open.ok);
        {
            // Scoped so the raw connection is closed before the sums are read.
            RawLog raw(open.log.filePath());
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO tbl_Data (Datum, Dauer, VolumenTX, VolumenRX, Volumen, "
                                            "Kosten) VALUES ") + rows));
        }
        LogTotals mon = junk();
        BillingPeriod period;
        const Status monRead = LoadPeriodTotals(open.log, QDate(2004, 3, 10), QStringLiteral("1."), mon, period);
        // The 10 Mar rows are also read as a day sum, which must succeed or fail together with the
        // period read.
        const Result<LogTotals> day = open.log.sum(LogFilter::day(QDate(2004, 3, 10)));
        if (reason.isEmpty()) {
            QVERIFY2(monRead && day, qPrintable(monRead.reason()));
            QCOMPARE(mon.Vol, 9007199254740992 + 2);
            return;
        }
        // When refused, both reads fail and the period output keeps its junk value instead of a
        // partial sum.
        QVERIFY(!monRead && !day);
        QVERIFY2(monRead.reason().contains(reason), qPrintable(monRead.reason()));
        QCOMPARE(mon.Vol, junk().Vol);
        // The day before holds none of them.
        const Result<LogTotals> before = open.log.sum(LogFilter::day(QDate(2004, 3, 9)));
        QVERIFY(before);
        // Only the sound row's Volumen of 2.
        QCOMPARE(before->Vol, 2);
    }

    // After a restart with such a row in the period the window never shows
    // the period's 0 MB without a word: the start says why.
    void startWithImpossibleRowSaysSo()
    {
        TestEnv env;
        FakeClock clock(QDateTime(QDate(2026, 12, 17), QTime(12, 0, 0)));
        {
            // The block closes the log and the raw connection before the engine opens the same
            // file.
            OpenLog open({row(QDate(2026, 12, 2), 60, 0, 1000, 1000, 0.0)});
            QVERIFY(open.ok);
            RawLog raw(open.log.filePath());
            // Two impossible rows, the qint64 maximum and -5, so the message must count 2.
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO tbl_Data (Datum, Volumen, VolumenRX) VALUES "
                                            "('2026-12-03', 9223372036854775807, 9223372036854775807), "
                                            "('2026-12-04', -5, -5)")));
        }
        IfRowData eth;
        eth.name = QStringLiteral("eth0");
        eth.description = eth.name;
        eth.index = 2;
        EngineDesk d(clock, {eth}, MessageBoxes::Answer::No);
        QVERIFY(d.core->startUp(QString()));
        // Searches every box text shown during startUp for the refusal, matching across line
        // breaks.
        const qsizetype said = d.boxes.texts.indexOf(
            QRegularExpression(QStringLiteral("Die Summen des Verbindungsprotokolls können nicht gelesen werden.*"),
                               QRegularExpression::DotMatchesEverythingOption));
        QVERIFY2(said >= 0, qPrintable(d.boxes.texts.join(QLatin1String(" | "))));
        QVERIFY2(d.boxes.texts[said].contains(QStringLiteral("2 Zeilen")), qPrintable(d.boxes.texts[said]));
        d.core->shutDown();
    }

    // Without a log the sums fail with their reason; what counts instead is the engine's to decide.
    void logNotOpenIsAFailure()
    {
        TestEnv env;
        ScriptedMessageBoxes boxes; // answers No: no log
        LogDatabase log(boxes);
        log.OpenLogDatabase(AppPaths::fromEnvironment().appPath(), QStringLiteral("icdb.mdb"));
        QVERIFY(log.dbMissing());
        LogTotals day = junk();
        // With no log, the load fails with a reason and leaves its output untouched.
        const Status loaded = LoadDayTotals(log, QDate(2004, 3, 10), day);
        QVERIFY(!loaded);
        QVERIFY(!loaded.reason().isEmpty());
        QCOMPARE(day.Vol, junk().Vol);
    }
};

QTEST_GUILESS_MAIN(TstTotals)
#include "tst_totals.moc"
