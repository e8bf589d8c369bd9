// The viewer's reading of a real log file: summary, per-day sums, date range,
// the paged table model and its header-click sort.

#include "common/paths.h"
#include "log/logdatabase.h"
#include "support/scriptedmessageboxes.h"
#include "support/rawlog.h"
#include "support/testenv.h"
#include "viewer/connectiontable.h"
#include "viewer/logview.h"

#include <QAbstractItemModelTester>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

// Checks how LogView reads a log that LogDatabase wrote: totals and per-day sums under a filter,
// the date range, a snapshot that holds until refresh, and the paged ConnectionTableModel with its
// TableSort. Each test builds a fresh Fixture, opens its file in a LogView and drives the view or
// a model built on that view. RawLog writes straight into the same file to plant rows the normal
// writer would not produce, or to ask SQLite for a query plan. The metatype declarations let
// QFETCH carry LogFilter and LogSort through the data-driven tests.
Q_DECLARE_METATYPE(LogFilter)
Q_DECLARE_METATYPE(LogSort)

namespace {

// Byte counts are qint64. GB4 is 2^32, so the shift must be done in 64 bits, and sums that include
// it cannot fit in 32 bits.
constexpr qint64 MB = 1024 * 1024;
constexpr qint64 GB4 = qint64(1) << 32;

// Builds one log row on eth0 from 10:00 to 11:00. An invalid date leaves Datum empty, and Volumen
// is set only when both TX and RX are given, so a row missing either has no total volume.
ConnectionRecord row(const QDate& datum, std::optional<qint64> tx, std::optional<qint64> rx,
                     std::optional<double> kosten = 0.5, std::optional<qint64> dauer = 3600)
{
    ConnectionRecord r;
    r.Datum = datum.isValid() ? std::optional<QDate>(datum) : std::nullopt;
    r.Beginn = QTime(10, 0, 0);
    r.Ende = QTime(11, 0, 0);
    r.Dauer = dauer;
    r.VolumenTX = tx;
    r.VolumenRX = rx;
    if (tx && rx)
        r.Volumen = *tx + *rx;
    r.PreisMB = 0.015;
    r.Kosten = kosten;
    r.Interface = QStringLiteral("eth0");
    return r;
}

// A log of six rows over three days, with empty fields and volumes beyond 2^32.
struct Fixture
{
    TestEnv env;
    ScriptedMessageBoxes boxes;
    // Declared after boxes because members are built in declaration order and the log is handed
    // boxes when it is constructed; TestEnv comes before both.
    LogDatabase log{boxes};

    Fixture()
    {
        // The Yes answer is queued before the open, for the message box that call may raise.
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        log.OpenLogDatabase(AppPaths::fromEnvironment().appPath(), QStringLiteral("icdb.mdb"));
        // Totals over all six rows: TX is 8 MB + 2^32 (row 3 has none), RX is 2·2^32 + 9 MB (row 2
        // has none), Dauer is 5 hours (row 3 has none) and Kosten is 4.0 (row 2 has none).
        const QDate d5(2004, 3, 5), d6(2004, 3, 6), d7(2004, 3, 7);
        for (const auto& r : {row(d5, 1 * MB, GB4 + MB, 1.25),         // 1
                              row(d6, 2 * MB, std::nullopt, std::nullopt), // 2: no RX, no Kosten
                              row(d5, std::nullopt, 3 * MB, 0.25, std::nullopt), // 3: no TX, no Dauer
                              row(QDate(), 4 * MB, 4 * MB),              // 4: no Datum
                              row(d6, GB4, GB4, 2.0),                    // 5
                              row(d7, 1 * MB, 1 * MB, 0.0)})             // 6
            log.appendRow(r);
    }
};

} // namespace

class TstLogView : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a filter and the expected count and totals, with empty fields adding zero.
    // dayTX lists each day's TX sum in date order, and a day counts only rows that have a date, TX
    // and RX. On 6 March row 2 (no RX) drops out and only 2^32 is left; on 5 March row 3 (no TX)
    // drops out and only MB is left.
    void summaryAndDaySums_data()
    {
        QTest::addColumn<LogFilter>("filter");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("tx");
        QTest::addColumn<qint64>("rx");
        QTest::addColumn<qint64>("dauer");
        QTest::addColumn<double>("costs");
        QTest::addColumn<QList<qint64>>("dayTX"); // per day with rows of all three fields, by day
        const QDate d5(2004, 3, 5), d6(2004, 3, 6), d7(2004, 3, 7);
        QTest::newRow("all, rows without Datum included")
            << LogFilter::none() << 6LL << 8 * MB + GB4 << 2 * GB4 + 9 * MB << 5 * 3600LL << 4.0
            << QList<qint64>{MB, GB4, MB};
        // 5 March holds rows 1 and 3: RX is 2^32 + MB + 3 MB, Dauer is one hour because row 3 has
        // none, and Kosten is 1.25 + 0.25.
        QTest::newRow("one day, empty fields count 0")
            << LogFilter::day(d5) << 2LL << MB << GB4 + 4 * MB << 3600LL << 1.5 << QList<qint64>{MB};
        // 6 to 7 March takes rows 2, 5 and 6, so both end days are counted.
        QTest::newRow("range, both ends included")
            << LogFilter::range(d6, d7) << 3LL << 3 * MB + GB4 << GB4 + MB << 3 * 3600LL << 2.0
            << QList<qint64>{GB4, MB};
        QTest::newRow("empty period") << LogFilter::range(d7.addDays(1), d7.addDays(9)) << 0LL << 0LL << 0LL
                                      << 0LL << 0.0 << QList<qint64>{};
    }
    // The summary and the per-day list are separate calls on the same opened view with the same
    // filter.
    void summaryAndDaySums()
    {
        QFETCH(LogFilter, filter);
        QFETCH(qint64, count);
        QFETCH(qint64, tx);
        QFETCH(qint64, rx);
        QFETCH(qint64, dauer);
        QFETCH(double, costs);
        QFETCH(QList<qint64>, dayTX);
        Fixture f;
        LogView view;
        QVERIFY(view.open(f.log.filePath()));
        const auto s = view.summary(filter);
        QVERIFY(s);
        QCOMPARE(s->count, count);
        QCOMPARE(s->totals.VolTX, tx);
        QCOMPARE(s->totals.VolRX, rx);
        QCOMPARE(s->totals.Dauer, dauer);
        QCOMPARE(s->totals.Costs, costs);
        const auto days = view.daySums(filter);
        QVERIFY(days);
        QList<qint64> sent;
        for (const DaySums& d : *days)
            sent << d.tx;
        QCOMPARE(sent, dayTX);
    }

    // Panels use a decimal comma and end with a blank. 5400 s is 1,5 h, 3·2^32 bytes is 12288 MB,
    // and 2.675 rounds to 2,68. A default summary still prints a price of 0,00.
    void summaryPanelTexts()
    {
        ViewSummary s;
        s.count = 17;
        s.totals.Dauer = 5400;
        s.totals.VolTX = 3 * MB;
        s.totals.VolRX = 3 * GB4; // 12288 MB
        s.totals.Vol = 3 * GB4 + 3 * MB;
        s.totals.Costs = 2.675;
        QCOMPARE(summaryPanels(s), (QStringList{QStringLiteral("Verb.: 17 "), QStringLiteral("Zeit: 1,5 h "),
                                                QStringLiteral("TX: 3,0 MB "), QStringLiteral("RX: 12288,0 MB "),
                                                QStringLiteral("Vol: 12291,0 MB "), QStringLiteral("Preis: 2,68 € ")}));
        QCOMPARE(summaryPanels({}).last(), QStringLiteral("Preis: 0,00 € "));
    }

    void findDateRange()
    {
        Fixture f;
        // RawLog writes into the same file outside LogDatabase, so it can plant values that
        // LogDatabase rows never carry.
        RawLog raw(f.log.filePath());
        // Text another program left where a date belongs is no date.
        raw.exec(QStringLiteral("INSERT INTO tbl_Data (Datum) VALUES (''), ('kein Datum')"));
        LogView view;
        QVERIFY(view.open(f.log.filePath()));
        QCOMPARE(view.FindDateRange(), std::make_optional(DateRange{QDate(2004, 3, 5), QDate(2004, 3, 7)}));
        // Found through the index on Datum, not by reading the rows.
        QString plan = raw.plan(QStringLiteral("SELECT Datum FROM tbl_Data WHERE Datum GLOB "
                                               "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' ORDER BY Datum DESC LIMIT 1"));
        QVERIFY2(plan.contains(QStringLiteral("Index2")), qPrintable(plan));

        // The view sees the update only after refresh. Afterwards no row has a date, so no range
        // is found, but the unfiltered count still takes all eight rows: the six plus the two with
        // text dates.
        raw.exec(QStringLiteral("UPDATE tbl_Data SET Datum = NULL"));
        view.refresh();
        QVERIFY(!view.FindDateRange());
        QCOMPARE(view.summary(LogFilter::none())->count, 8LL);
    }

    // Reads see one state of the file until refresh, while another program appends.
    void consistentWhileWritten()
    {
        Fixture f;
        LogView view;
        QVERIFY(view.open(f.log.filePath()));
        ConnectionTableModel model(view);
        const qint64 count = view.summary(LogFilter::none())->count;
        // Sorted by ID descending, row 0 of the model is the newest of the six.
        model.setRows(LogFilter::none(), LogSort{LogField::ID, Qt::DescendingOrder}, count);
        // A seventh row is appended while the view is open; neither the summary nor the model
        // shows it before refresh.
        QVERIFY(f.log.appendRow(row(QDate(2004, 3, 8), MB, MB)));
        QCOMPARE(view.summary(LogFilter::none())->count, count);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("6"));
        QCOMPARE(model.data(model.index(5, 0)).toString(), QStringLiteral("1"));
        view.refresh();
        QCOMPARE(view.summary(LogFilter::none())->count, count + 1);
    }

    // Header clicks: the first sorts descending, every later one flips the
    // direction whatever the column; SetupGrid goes back to ID ascending.
    void headerClickSequence()
    {
        TableSort s;
        const auto click = [&](LogField field) {
            s.headerClick(static_cast<int>(field));
            return std::make_pair(s.sort.field, s.sort.order);
        };
        QCOMPARE(click(LogField::Kosten), std::make_pair(LogField::Kosten, Qt::DescendingOrder));
        QCOMPARE(click(LogField::Dauer), std::make_pair(LogField::Dauer, Qt::AscendingOrder));
        QCOMPARE(click(LogField::Dauer), std::make_pair(LogField::Dauer, Qt::DescendingOrder));
        // After SetupGrid the sort equals the default LogSort and sortDirection reads Desc, yet
        // the next click, on ID, gives ascending.
        s.SetupGrid();
        QVERIFY(s.sort == LogSort{});
        QCOMPARE(s.sortDirection, QStringLiteral("Desc"));
        QCOMPARE(click(LogField::ID), std::make_pair(LogField::ID, Qt::AscendingOrder));
        // Column numbers outside 0 to logFieldCount − 1 are refused.
        QVERIFY(!s.headerClick(logFieldCount));
        QVERIFY(!s.headerClick(-1));
    }

    // Expected IDs in display order. Kosten descending is 2.0, 1.25, 0.5, 0.25, 0.0, then row 2
    // with none. VolumenRX ascending is row 2 with none, then MB, 3 MB, 4 MB, 2^32 and 2^32 + MB.
    // By Datum descending, rows 2 and 5 of 6 March come before rows 1 and 3 of 5 March, each pair
    // in ID order.
    void tableModel_data()
    {
        QTest::addColumn<LogFilter>("filter");
        QTest::addColumn<LogSort>("sort");
        QTest::addColumn<QList<qint64>>("ids");
        const QDate d5(2004, 3, 5), d6(2004, 3, 6);
        QTest::newRow("all by ID") << LogFilter::none() << LogSort{} << QList<qint64>{1, 2, 3, 4, 5, 6};
        QTest::newRow("Kosten descending, empty last, ties by ID")
            << LogFilter::none() << LogSort{LogField::Kosten, Qt::DescendingOrder}
            << QList<qint64>{5, 1, 4, 3, 6, 2};
        QTest::newRow("VolumenRX ascending, empty first")
            << LogFilter::none() << LogSort{LogField::VolumenRX, Qt::AscendingOrder}
            << QList<qint64>{2, 6, 3, 4, 5, 1};
        QTest::newRow("range by Datum descending")
            << LogFilter::range(d5, d6) << LogSort{LogField::Datum, Qt::DescendingOrder}
            << QList<qint64>{2, 5, 1, 3};
    }
    void tableModel()
    {
        QFETCH(LogFilter, filter);
        QFETCH(LogSort, sort);
        QFETCH(QList<qint64>, ids);
        Fixture f;
        LogView view;
        QVERIFY(view.open(f.log.filePath()));
        ConnectionTableModel model(view);
        // The tester checks the model's indexes, row counts and change signals while rows are set
        // and read, and reports any breach as a QtTest failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // setRows is given the row count from the summary under the same filter.
        model.setRows(filter, sort, view.summary(filter)->count);
        QCOMPARE(model.columnCount(), logFieldCount);
        QCOMPARE(model.headerData(10, Qt::Horizontal).toString(), QStringLiteral("Interface"));
        QList<qint64> shown;
        for (int r = 0; r < model.rowCount(); ++r)
            shown << model.data(model.index(r, 0)).toLongLong();
        QCOMPARE(shown, ids);
        // Cells are read-only.
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    }

    // cellText turns ISO dates into day.month.year, passes text that is no date through unchanged,
    // shows Kosten with four decimals and a comma, and writes volumes past 32 bits in full. A null
    // value gives an empty string.
    void cellTexts()
    {
        QCOMPARE(cellText(LogField::Datum, QStringLiteral("2004-03-05")), QStringLiteral("05.03.2004"));
        QCOMPARE(cellText(LogField::Datum, QStringLiteral("gestern")), QStringLiteral("gestern"));
        QCOMPARE(cellText(LogField::Beginn, QStringLiteral("23:59:50")), QStringLiteral("23:59:50"));
        QCOMPARE(cellText(LogField::Kosten, 0.1234), QStringLiteral("0,1234"));
        QCOMPARE(cellText(LogField::VolumenRX, GB4), QStringLiteral("4294967296"));
        QCOMPARE(cellText(LogField::Kosten, QVariant()), QString());
    }

    // Pages are read from the nearer end and only a few are held.
    void pagesOfALongLog()
    {
        // This test uses its own fresh log rather than Fixture, so the table holds only the rows
        // planted below.
        TestEnv env;
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(AppPaths::fromEnvironment().appPath(), QStringLiteral("icdb.mdb"));
        {
            RawLog raw(log.filePath());
            // A recursive query inserts 20000 rows dated 5 March with Dauer i % 7. IDs 1 to 20000
            // therefore cycle through Dauer 1 to 6 and then 0.
            raw.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                    "INSERT INTO tbl_Data (Datum, Dauer) SELECT '2004-03-05', i % 7 FROM n"));
        }
        LogView view;
        QVERIFY(view.open(log.filePath()));
        ConnectionTableModel model(view);
        const LogSort byDauer{LogField::Dauer, Qt::DescendingOrder};
        model.setRows(LogFilter::none(), byDauer, view.summary(LogFilter::none())->count);
        QCOMPARE(model.rowCount(), 20000);
        // Dauer 6 first (IDs 6, 13, ...), Dauer 0 last, ending with 19999 = 7 * 2857.
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("6"));
        QCOMPARE(model.data(model.index(19999, 0)).toString(), QStringLiteral("19999"));
        QCOMPARE(model.data(model.index(19998, 0)).toString(), QStringLiteral("19992"));
        // Column 4 holds Dauer, which is 0 for the last row.
        QCOMPARE(model.data(model.index(19999, 4)).toString(), QStringLiteral("0"));
        // Reading every 97th row walks the whole table and loads many pages. The rows held
        // afterwards must still be no more than maxPages pages of pageRows each.
        for (int r = 0; r < 20000; r += 97)
            QVERIFY(model.values(r));
        QVERIFY(model.heldRows() <= ConnectionTableModel::maxPages * ConnectionTableModel::pageRows);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstLogView)
#include "tst_logview.moc"
