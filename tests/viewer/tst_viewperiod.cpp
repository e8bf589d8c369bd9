// The viewer's periods and the chart's figures, without a desktop.

#include "log/totals.h"
#include "viewer/monthchart.h"
#include "viewer/viewerplace.h"
#include "viewer/viewperiod.h"

#include <QTest>

// Tests the viewer's period and month-chart functions without a window: parsing and writing the
// stored window place, ViewerPeriod::ApplyPeriod for every entry of the period list, the period
// names, and the chart's footnote, per-day figures and label step. The inputs helper gives
// ApplyPeriod a PeriodInputs whose billing period comes from billingPeriodFor. Its two callbacks
// return the ranges they were given, as the log's date range and the user's choice. Expected
// periods are worked out day by day across leap years, month ends and year changes.
Q_DECLARE_METATYPE(LogFilter)
Q_DECLARE_METATYPE(DateRange)

namespace {

// Takes day, month and year in the order the expected texts write dates, and passes them to QDate
// as year, month, day.
QDate d(int day, int month, int year)
{
    return QDate(year, month, day);
}

// Each callback captures its own copy of found or user. An empty optional makes it report no
// range, as for a log without dates or a cancelled dialog.
PeriodInputs inputs(const QDate& today, int billingDay, std::optional<DateRange> found,
                    std::optional<DateRange> user)
{
    PeriodInputs in;
    in.today = today;
    in.billingDay = billingDay;
    const BillingPeriod p = billingPeriodFor(today, billingDay);
    in.billingPeriod = {p.periodStart, p.periodEnd};
    in.findDateRange = [found] { return found; };
    in.askUserPeriod = [user] { return user; };
    return in;
}

} // namespace

class TstViewPeriod : public QObject
{
    Q_OBJECT

private slots:
    // The viewer's place as the key store keeps it; a text it cannot use opens it centred.
    void storedViewerPlace_data()
    {
        // A text gives a place only as four comma-separated integers. Negative positions and
        // blanks around the numbers are kept, while a width of 0, a missing number or a non-number
        // gives none.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("place"); // null: none
        QTest::newRow("as written") << "120,80,680,400" << QRect(120, 80, 680, 400);
        QTest::newRow("left of the screen") << "-1900,-20,680,400" << QRect(-1900, -20, 680, 400);
        QTest::newRow("blanks") << " 1, 2 ,3 ,4" << QRect(1, 2, 3, 4);
        QTest::newRow("never placed") << "" << QRect();
        QTest::newRow("no size") << "10,10,0,400" << QRect();
        QTest::newRow("three numbers") << "10,10,400" << QRect();
        QTest::newRow("no number") << "a,b,c,d" << QRect();
    }
    void storedViewerPlace()
    {
        QFETCH(QString, text);
        QFETCH(QRect, place);
        const std::optional<QRect> read = viewerPlace(text);
        QCOMPARE(read.value_or(QRect()), place);
        // The key store accepts the empty text and any text that parses, and refuses the rest.
        QCOMPARE(Key::ConDataPlace.accepts(text), text.isEmpty() || !place.isNull());
        // A parsed place written back with viewerPlaceText must read back as the same place.
        if (read)
            QCOMPARE(viewerPlace(viewerPlaceText(*read)), read);
    }

    void applyPeriod_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("billingDay");
        QTest::addColumn<int>("index");
        QTest::addColumn<DateRange>("given"); // the log's dates (index 7) or the user's (index 8)
        QTest::addColumn<QDate>("viewFrom");
        QTest::addColumn<QDate>("viewTo");
        QTest::addColumn<int>("viewDays");
        QTest::addColumn<QString>("text");
        QTest::addColumn<LogFilter>("filter");

        // none is the empty range for entries that use neither callback.
        const DateRange none;
        const auto range = [](const QDate& a, const QDate& b) { return LogFilter::range(a, b); };
        const auto row = [&](const char* name, QDate today, int billingDay, int index, DateRange given,
                             QDate from, QDate to, int days, const char* text, LogFilter filter) {
            QTest::newRow(name) << today << billingDay << index << given << from << to << days
                                << QString::fromUtf8(text) << filter;
        };
        row("Heute", d(5, 3, 2004), 15, Heute, none, d(5, 3, 2004), d(5, 3, 2004), 1, "05.03.2004",
            LogFilter::day(d(5, 3, 2004)));
        row("Gestern, leap day", d(1, 3, 2004), 15, Gestern, none, d(29, 2, 2004), d(29, 2, 2004), 1,
            "29.02.2004", LogFilter::day(d(29, 2, 2004)));
        row("Gestern over the new year", d(1, 1, 2005), 15, Gestern, none, d(31, 12, 2004), d(31, 12, 2004), 1,
            "31.12.2004", LogFilter::day(d(31, 12, 2004)));
        row("current month, March", d(5, 3, 2004), 15, AktuellerKalendermonat, none, d(1, 3, 2004),
            d(31, 3, 2004), 31, "01.03.2004 - 31.03.2004", range(d(1, 3, 2004), d(31, 3, 2004)));
        row("current month, leap February", d(15, 2, 2004), 15, AktuellerKalendermonat, none, d(1, 2, 2004),
            d(29, 2, 2004), 29, "01.02.2004 - 29.02.2004", range(d(1, 2, 2004), d(29, 2, 2004)));
        row("current month, February", d(15, 2, 2005), 15, AktuellerKalendermonat, none, d(1, 2, 2005),
            d(28, 2, 2005), 28, "01.02.2005 - 28.02.2005", range(d(1, 2, 2005), d(28, 2, 2005)));
        row("last month over the new year", d(1, 1, 2004), 15, LetzterKalendermonat, none, d(1, 12, 2003),
            d(31, 12, 2003), 31, "01.12.2003 - 31.12.2003", range(d(1, 12, 2003), d(31, 12, 2003)));
        row("last month, leap February", d(31, 3, 2004), 15, LetzterKalendermonat, none, d(1, 2, 2004),
            d(29, 2, 2004), 29, "01.02.2004 - 29.02.2004", range(d(1, 2, 2004), d(29, 2, 2004)));
        // With billing day 15 on 10 March, the current period began on 15 February and ends on 14
        // March, which is 15 + 14 = 29 days.
        row("current billing period", d(10, 3, 2004), 15, AktuellerAbrechnungszeitraum, none, d(15, 2, 2004),
            d(14, 3, 2004), 29, "15.02.2004 - 14.03.2004", range(d(15, 2, 2004), d(14, 3, 2004)));
        // On or after the billing day, the last period is the one that just ended; before that day
        // it is the one before. From 15 January to 14 February is 17 + 14 = 31 days.
        row("last billing period, on or after the day", d(20, 3, 2004), 15, LetzterAbrechnungszeitraum, none,
            d(15, 2, 2004), d(14, 3, 2004), 29, "15.02.2004 - 14.03.2004", range(d(15, 2, 2004), d(14, 3, 2004)));
        row("last billing period, before the day", d(10, 3, 2004), 15, LetzterAbrechnungszeitraum, none,
            d(15, 1, 2004), d(14, 2, 2004), 31, "15.01.2004 - 14.02.2004", range(d(15, 1, 2004), d(14, 2, 2004)));
        // With billing day 31, a month too short for it starts its period on its last day. April's
        // period starts on 30 April, so the period before 31 May runs from 30 April to 30 May, 1 +
        // 30 = 31 days.
        row("last billing period, day 31 on 31 May", d(31, 5, 2004), 31, LetzterAbrechnungszeitraum, none,
            d(30, 4, 2004), d(30, 5, 2004), 31, "30.04.2004 - 30.05.2004", range(d(30, 4, 2004), d(30, 5, 2004)));
        row("last billing period, day 31 in April", d(30, 4, 2004), 31, LetzterAbrechnungszeitraum, none,
            d(31, 3, 2004), d(29, 4, 2004), 30, "31.03.2004 - 29.04.2004", range(d(31, 3, 2004), d(29, 4, 2004)));
        // In 2004 the February period starts on 29 February, so the one before ends on 28
        // February. In 2005 it starts on 28 February, so the one before ends on 27 February.
        row("last billing period, day 31 after leap February", d(15, 3, 2004), 31, LetzterAbrechnungszeitraum,
            none, d(31, 1, 2004), d(28, 2, 2004), 29, "31.01.2004 - 28.02.2004",
            range(d(31, 1, 2004), d(28, 2, 2004)));
        row("last billing period, day 31 after February", d(15, 3, 2005), 31, LetzterAbrechnungszeitraum, none,
            d(31, 1, 2005), d(27, 2, 2005), 28, "31.01.2005 - 27.02.2005", range(d(31, 1, 2005), d(27, 2, 2005)));
        row("last billing period, day 1 is last month", d(17, 6, 2004), 1, LetzterAbrechnungszeitraum, none,
            d(1, 5, 2004), d(31, 5, 2004), 31, "01.05.2004 - 31.05.2004", range(d(1, 5, 2004), d(31, 5, 2004)));
        // The running year on 1 January is a single day, yet its text keeps the from - to form.
        row("year on 1 January", d(1, 1, 2004), 15, LaufendesJahr, none, d(1, 1, 2004), d(1, 1, 2004), 1,
            "01.01.2004 - 01.01.2004", range(d(1, 1, 2004), d(1, 1, 2004)));
        row("year in a leap year", d(5, 3, 2004), 15, LaufendesJahr, none, d(1, 1, 2004), d(5, 3, 2004), 65,
            "01.01.2004 - 05.03.2004", range(d(1, 1, 2004), d(5, 3, 2004)));
        // All connections takes its dates from the log's range, 1 + 31 + 29 + 6 = 67 days, and
        // sets no filter.
        row("all connections", d(5, 3, 2004), 15, AlleVerbindungen, DateRange{d(31, 12, 2003), d(6, 3, 2004)},
            d(31, 12, 2003), d(6, 3, 2004), 67, "31.12.2003 - 06.03.2004", LogFilter::none());
        row("user, one day", d(5, 3, 2004), 15, Benutzerdefiniert, DateRange{d(5, 3, 2004), d(5, 3, 2004)},
            d(5, 3, 2004), d(5, 3, 2004), 1, "05.03.2004", range(d(5, 3, 2004), d(5, 3, 2004)));
        // 1900 to 2099 is 200·365 days plus 49 leap days, since 1900 is no leap year and 2000 is.
        row("user, two hundred years", d(5, 3, 2004), 15, Benutzerdefiniert,
            DateRange{d(1, 1, 1900), d(31, 12, 2099)}, d(1, 1, 1900), d(31, 12, 2099), 73049,
            "01.01.1900 - 31.12.2099", range(d(1, 1, 1900), d(31, 12, 2099)));
    }
    void applyPeriod()
    {
        QFETCH(QDate, today);
        QFETCH(int, billingDay);
        QFETCH(int, index);
        QFETCH(DateRange, given);
        QFETCH(QDate, viewFrom);
        QFETCH(QDate, viewTo);
        QFETCH(int, viewDays);
        QFETCH(QString, text);
        QFETCH(LogFilter, filter);

        ViewerPeriod p;
        // given is passed both as the log's range and as the user's answer; each entry uses the
        // one it needs.
        QVERIFY(p.ApplyPeriod(index, inputs(today, billingDay, given, given)));
        QCOMPARE(p.viewFrom, viewFrom);
        QCOMPARE(p.viewTo, viewTo);
        QCOMPARE(p.viewDays, viewDays);
        QCOMPARE(p.periodText, text);
        QVERIFY(p.filter == filter);
        // Only ranged periods build the range filter; a one-day or no filter leaves it.
        if (filter.kind == LogFilter::Kind::Range)
            QVERIFY(p.viewFilter == filter);
        else
            QVERIFY(p.viewFilter == LogFilter::none());
    }

    // What changes nothing: entries outside the list, a cancelled dialog, and
    // "Alle Verbindungen" on a log without dates, which only lifts the filter.
    void periodKept()
    {
        const QDate today = d(20, 3, 2004);
        ViewerPeriod p;
        QVERIFY(p.ApplyPeriod(AktuellerKalendermonat, inputs(today, 15, {}, {})));
        // A copy of the state to compare against after each call that must change nothing.
        const ViewerPeriod before = p;

        for (int index : {-1, viewPeriodCount, 99}) {
            // ApplyPeriod returns false for indices outside the list.
            QVERIFY(!p.ApplyPeriod(index, inputs(today, 15, {}, {})));
            QVERIFY(p.filter == before.filter);
        }
        QVERIFY(!p.ApplyPeriod(Benutzerdefiniert, inputs(today, 15, {}, std::nullopt)));
        QVERIFY(p.filter == before.filter);
        QCOMPARE(p.periodText, before.periodText);

        // A one-day period keeps the range filter left by the month before.
        QVERIFY(p.ApplyPeriod(Heute, inputs(today, 15, {}, {})));
        QVERIFY(p.viewFilter == before.viewFilter);

        // With no dates in the log the call still returns true, drops the filter and falls back to
        // a one-day view of today.
        QVERIFY(p.ApplyPeriod(AlleVerbindungen, inputs(today, 15, std::nullopt, {})));
        QVERIFY(p.filter == LogFilter::none());
        QCOMPARE(p.viewFrom, today);
        QCOMPARE(p.viewDays, 1);
        QCOMPARE(p.periodText, QStringLiteral("20.03.2004"));
    }

    // Names are indexed by the period constants, so their order must match those constants.
    void periodNames()
    {
        const QStringList names = viewPeriodNames();
        QCOMPARE(names.size(), viewPeriodCount);
        QCOMPARE(names[AlleVerbindungen], QStringLiteral("Alle Verbindungen"));
        QCOMPARE(names[Benutzerdefiniert], QStringLiteral("Benutzerdefiniert"));
    }

    // A single day is called Heute or Gestern when it is the given today, 5 March, or the day
    // before; a range is written as from - to.
    void chartFootnote_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("footnote");
        QTest::newRow("range") << d(15, 2, 2004) << d(14, 3, 2004) << QStringLiteral("15.02.2004 - 14.03.2004");
        QTest::newRow("today") << d(5, 3, 2004) << d(5, 3, 2004) << QStringLiteral("Heute, 05.03.2004");
        QTest::newRow("yesterday") << d(4, 3, 2004) << d(4, 3, 2004) << QStringLiteral("Gestern, 04.03.2004");
        QTest::newRow("other day") << d(3, 3, 2004) << d(3, 3, 2004) << QStringLiteral("03.03.2004");
    }
    void chartFootnote()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, footnote);
        // The global chartFootnote is called here, not this slot of the same name.
        QCOMPARE(::chartFootnote(from, to, d(5, 3, 2004)), footnote);
    }

    void chartDays()
    {
        const qint64 MB = 1024 * 1024;
        // A billing period across the month's end; the running connection counts for today only.
        const std::vector<DaySums> days = {{d(14, 2, 2004), 99 * MB, 99 * MB}, // before the period: left out
                                           {d(15, 2, 2004), 2 * MB, 3 * MB},
                                           {d(3, 3, 2004), 5 * MB, 6 * MB * 1024}};
        // A row's index is its day count from the start: 15 February is 0, 29 February is 14, 1
        // March is 15 and 3 March is 17. The last two arguments are added to today's row, so 3
        // March sends 5 + 0.5 = 5.5 MB and receives 6144 + 1 = 6145 MB.
        MonthChartData c = monthChartData(d(15, 2, 2004), d(14, 3, 2004), 29, days, d(3, 3, 2004), MB / 2, MB);
        QCOMPARE(c.labels.size(), 29);
        QCOMPARE(c.labels.first(), QStringLiteral("15."));
        QCOMPARE(c.labels[14], QStringLiteral("29."));
        QCOMPARE(c.labels[15], QStringLiteral("01."));
        QCOMPARE(c.labels.last(), QStringLiteral("14."));
        QCOMPARE(c.sentMB[0], 2.0);
        QCOMPARE(c.receivedMB[0], 3.0);
        // 16 February has no sums, so it shows 0.
        QCOMPARE(c.sentMB[1], 0.0);
        QCOMPARE(c.sentMB[17], 5.5);
        QCOMPARE(c.receivedMB[17], 6145.0);

        // A past day: one row with an empty label, the running connection not added.
        c = monthChartData(d(15, 2, 2004), d(15, 2, 2004), 1, days, d(3, 3, 2004), MB, MB);
        QCOMPARE(c.labels, QStringList{QString()});
        QCOMPARE(c.sentMB, QList<qreal>{2.0});
        QCOMPARE(c.footnote, QStringLiteral("15.02.2004"));

        // Invalid dates with zero days give no rows.
        QCOMPARE(monthChartData(QDate(), QDate(), 0, days, d(3, 3, 2004), 0, 0).labels.size(), 0);
    }

    // The expected steps match days per label when each label needs 20 pixels. 620 / 20 gives room
    // for 31 labels, so 62 days need a step of 2 and 3653 days need 3653 / 31 rounded up, which is
    // 118. With no width the step stays 1.
    void labelStep_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("step");
        QTest::newRow("a month fits") << 31 << 620 << 1;
        QTest::newRow("two months") << 62 << 620 << 2;
        QTest::newRow("ten years") << 3653 << 620 << 118;
        QTest::newRow("no room") << 31 << 0 << 1;
    }
    void labelStep()
    {
        QFETCH(int, days);
        QFETCH(int, width);
        QFETCH(int, step);
        // The global labelStep is called here, not this slot.
        QCOMPARE(::labelStep(days, width, 20), step);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstViewPeriod)
#include "tst_viewperiod.moc"
