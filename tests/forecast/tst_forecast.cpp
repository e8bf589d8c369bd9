// The forecast on its own, figures worked by hand; and the rules of the alert fields.

#include "forecast/forecast.h"
#include "forecast/forecastsettings.h"
#include "log/totals.h"

#include <QTest>

namespace {
// Volumes are written in MB and turned into bytes by this factor before they reach the forecast,
// which reports MB again; 2400 MB go in as 2400 × 1048576 bytes.
constexpr qint64 MiB = 1024 * 1024;
using FV = Forecast::FreeVolume;

// Builds a local date and time to the minute; hour and minute default to midnight, which most rows
// use so that whole days have gone by.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}
} // namespace

// FreeVolume must be known to the meta-type system before QTest can take it as a column type and
// QFETCH can read it back.
Q_DECLARE_METATYPE(FV)

class TstForecast : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds the inputs first, up to correctionMB, then the expected figures in the order
    // figures() fetches them. Where no correction is given, the expected costs so far are the
    // costs column plus the base fee: 0 + 10,00 = 10,00 € in the first row, 2,00 + 0 in the
    // used-up row.
    void figures_data()
    {
        QTest::addColumn<int>("billingDay");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("volMB");
        QTest::addColumn<double>("costs");  // logged and running, without the base fee
        QTest::addColumn<double>("grundGeb");
        QTest::addColumn<double>("freiVol");
        QTest::addColumn<double>("preisMB");
        QTest::addColumn<qint64>("correctionMB");
        QTest::addColumn<double>("usedMB");
        QTest::addColumn<double>("costsSoFar");
        QTest::addColumn<double>("volumeAtEndMB");
        QTest::addColumn<double>("costsAtEnd");
        QTest::addColumn<FV>("freeVolume");
        // Only RunsOut rows carry a date; the others give a null QDate, which figures() never
        // compares.
        QTest::addColumn<QDate>("runOut");
        // daysLeft counts today as well: from 25.12. to 14.01. that is 7 + 14 = 21 days, and on
        // the last day of a period it is 1.
        QTest::addColumn<int>("daysLeft");
        // perDayMB is the free volume left, shared over the days left; it is 0 once nothing is
        // left or there is no free volume at all, as in the first-hour, used-up and correction
        // rows.
        QTest::addColumn<double>("perDayMB");

        // 15.12.–14.01. (31 days); 10 days gone at 240 MB a day, 21 to come:
        // 2400 + 21 × 240 = 7440 MB; 2600 MB left last 10 5/6 days, to 04.01. 20:00;
        // 10,00 € + 0,01 € × (7440 − 5000) = 34,40 €; 2600 / 21 MB a day.
        QTest::newRow("mid-period runs out") << 15 << at(2026, 12, 25) << qint64(2400) << 0.0 << 10.0 << 5000.0
                                             << 0.01 << qint64(0) << 2400.0 << 10.0 << 7440.0 << 34.40
                                             << FV::RunsOut << QDate(2027, 1, 4) << 21 << 2600.0 / 21;
        // Half an hour into February counts as one hour: 50 MB an hour for the
        // 671,5 hours left gives 50 + 33575 MB; every MB charged at 0,005 €.
        QTest::newRow("first hour, no free volume")
            << 1 << at(2027, 2, 1, 0, 30) << qint64(50) << 0.25 << 0.0 << 0.0 << 0.005 << qint64(0) << 50.0
            << 0.25 << 33625.0 << 0.25 + 0.005 * 33575 << FV::None << QDate() << 28 << 0.0;
        // 28-day February: 100 MB a day, 14 days left: 2800 MB, 1600 MB left of 3000.
        QTest::newRow("28 days, lasts, price 0") << 1 << at(2027, 2, 15) << qint64(1400) << 0.0 << 5.0 << 3000.0
                                                 << 0.0 << qint64(0) << 1400.0 << 5.0 << 2800.0 << 5.0
                                                 << FV::Lasts << QDate() << 14 << 1600.0 / 14;
        // Used up on the 11th of January: 120 MB a day; 2,00 € charged for
        // 200 MB; at the end 3720 MB, 2,00 + 0,01 × (2720 − 200) = 27,20 €.
        QTest::newRow("used up") << 1 << at(2027, 1, 11) << qint64(1200) << 2.0 << 0.0 << 1000.0 << 0.01
                                 << qint64(0) << 1200.0 << 2.0 << 3720.0 << 27.20 << FV::UsedUp << QDate() << 21
                                 << 0.0;
        // Billing day 31 in February falls on the 28th: 28.02.–30.03., 31 days.
        QTest::newRow("billing day 31, February") << 31 << at(2027, 2, 28, 6) << qint64(0) << 0.0 << 0.0
                                                  << 1000.0 << 0.01 << qint64(0) << 0.0 << 0.0 << 0.0 << 0.0
                                                  << FV::Lasts << QDate() << 31 << 1000.0 / 31;
        // The day before: the old period 31.01.–27.02. (28 days) ends tonight;
        // 27 days at 50 MB a day, 23 hours gone of the last one.
        QTest::newRow("billing day 31, last hour") << 31 << at(2027, 2, 27, 23) << qint64(1398) << 0.0 << 0.0
                                                   << 2000.0 << 0.01 << qint64(0) << 1398.0 << 0.0
                                                   << 1398.0 + 1398.0 / 671 << 0.0 << FV::Lasts << QDate() << 1
                                                   << 602.0;
        // The provider counts 200 MB more: 900 + 200 = 1100 MB, 100 MB charged.
        QTest::newRow("correction up") << 1 << at(2027, 1, 11) << qint64(900) << 0.0 << 0.0 << 1000.0 << 0.01
                                       << qint64(200) << 1100.0 << 1.0 << 3410.0 << 24.10 << FV::UsedUp
                                       << QDate() << 21 << 0.0;
        // 100 MB fewer: 1100 MB, the 2,00 € charged for 200 MB fall to 1,00 €.
        QTest::newRow("correction down") << 1 << at(2027, 1, 11) << qint64(1200) << 2.0 << 0.0 << 1000.0 << 0.01
                                         << qint64(-100) << 1100.0 << 1.0 << 3410.0 << 24.10 << FV::UsedUp
                                         << QDate() << 21 << 0.0;
    }

    // Runs one row through ComputeForecast: the billing period is found from today's date and the
    // billing day, volume and correction go in as bytes, and the figures that come out are
    // compared in MB and euros.
    void figures()
    {
        QFETCH(int, billingDay);
        QFETCH(QDateTime, now);
        QFETCH(qint64, volMB);
        QFETCH(double, costs);
        QFETCH(double, grundGeb);
        QFETCH(double, freiVol);
        QFETCH(double, preisMB);
        QFETCH(qint64, correctionMB);

        // Only the date of now chooses the period; the time of day enters ComputeForecast
        // separately, which is how the last-hour row sees 23 of 24 hours gone.
        const PeriodUse use{billingPeriodFor(now.date(), billingDay), volMB * MiB, costs};
        // The correction is added to the logged volume, and the costs so far then follow from the
        // corrected volume and the tariff rather than from the logged costs: 1200 − 100 = 1100 MB
        // gives 100 MB × 0,01 = 1,00 €, not 2,00 €.
        const Forecast f =
            ComputeForecast(use, Tariff{grundGeb, freiVol, preisMB}, now, correctionMB * MiB);

        QFETCH(double, usedMB);
        QFETCH(double, costsSoFar);
        QFETCH(double, volumeAtEndMB);
        QFETCH(double, costsAtEnd);
        QFETCH(FV, freeVolume);
        QFETCH(QDate, runOut);
        QFETCH(int, daysLeft);
        QFETCH(double, perDayMB);
        // Sums such as 10,00 + 0,01 × 2440 are not exact in binary floating point, so doubles are
        // compared within a millionth instead of with QCOMPARE; each message shows the value
        // actually computed.
        auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
        QVERIFY2(near(f.usedMB, usedMB), qPrintable(QString::number(f.usedMB)));
        QVERIFY2(near(f.costsSoFar, costsSoFar), qPrintable(QString::number(f.costsSoFar)));
        QVERIFY2(near(f.volumeAtEndMB, volumeAtEndMB), qPrintable(QString::number(f.volumeAtEndMB, 'f', 6)));
        QVERIFY2(near(f.costsAtEnd, costsAtEnd), qPrintable(QString::number(f.costsAtEnd, 'f', 6)));
        QCOMPARE(f.freeVolume, freeVolume);
        // A date only has a meaning while the free volume runs out before the period ends; for
        // Lasts, UsedUp and None the row's date is null and is skipped.
        if (freeVolume == FV::RunsOut)
            QCOMPARE(f.runOutDate(), runOut);
        QCOMPARE(f.daysLeft, daysLeft);
        QVERIFY2(near(f.perDayLeftMB, perDayMB), qPrintable(QString::number(f.perDayLeftMB, 'f', 6)));
    }

    // The run-out instant itself, not only its day: 15.12. 00:00 + 25,6 days.
    void runOutInstant()
    {
        const BillingPeriod p = billingPeriodFor(QDate(2026, 12, 20), 15);
        const PeriodUse use{p, 2000 * MiB, 0.0};
        // 2000 MB in the five days since 15.12. make 400 MB a day, so 10240 MB last 25,6 days from
        // the period start: 25 days bring 09.01., and 0,6 × 24 h = 14,4 h is 14:24.
        const Forecast f = ComputeForecast(use, Tariff{0, 10240, 0.01}, at(2026, 12, 20));  // 400 MB a day
        QCOMPARE(f.freeVolume, FV::RunsOut);
        // runOutMs is milliseconds since the epoch; converting it back gives local time, the same
        // zone at() builds in.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(f.runOutMs), QDateTime(QDate(2027, 1, 9), QTime(14, 24)));
    }

    // The line's volume in a household: the PCs' sum, or the router's count
    // where a PC meters the router; never less than the PCs' own, and the
    // tariff applied once (10 MB free, 1 € a MB beyond).
    void lineOfAHousehold_data()
    {
        QTest::addColumn<qint64>("thisPc");
        QTest::addColumn<bool>("thisPcIsLine");
        QTest::addColumn<qint64>("others");
        QTest::addColumn<qint64>("othersLine");
        QTest::addColumn<qint64>("line");
        QTest::addColumn<qint64>("otherDevices");
        QTest::addColumn<qint64>("lineVol");
        // Volumes are bytes. Where the router's count is at least the PCs' count it is the line
        // volume, as the 20 MB in the router rows; in the last row the router's 5 MB are fewer
        // than the 12 MB the other PCs logged, so the line stays at 12 MB and no other devices are
        // shown.
        QTest::newRow("PCs only: their sum") << 4 * MiB << false << 8 * MiB << 0LL << 0LL << 0LL << 12 * MiB;
        QTest::newRow("another PC meters the router") << 4 * MiB << false << 30 * MiB << 20 * MiB << 20 * MiB
                                                      << 6 * MiB << 20 * MiB;
        QTest::newRow("this PC meters the router") << 20 * MiB << true << 10 * MiB << 0LL << 20 * MiB << 10 * MiB
                                                   << 20 * MiB;
        QTest::newRow("router metered since later: the PCs' own count") << 5 * MiB << true << 12 * MiB << 0LL
                                                                        << 5 * MiB << 0LL << 12 * MiB;
    }

    void lineOfAHousehold()
    {
        QFETCH(qint64, thisPc);
        QFETCH(bool, thisPcIsLine);
        QFETCH(qint64, others);
        QFETCH(qint64, othersLine);
        QFETCH(qint64, line);
        QFETCH(qint64, otherDevices);
        QFETCH(qint64, lineVol);
        const OthersUse o{2, others, othersLine, thisPcIsLine};
        const LineShare s = o.share(thisPc);
        QCOMPARE(s.line, line);
        QCOMPARE(s.otherDevices(), otherDevices);
        // LineUse replaces this PC's volume with the line's and prices it once with the tariff;
        // the PC's own costs of 0 play no part.
        const PeriodUse use = LineUse(PeriodUse{billingPeriodFor(QDate(2026, 12, 20), 1), thisPc, 0.0}, o,
                                      Tariff{0, 10, 1.0});
        QCOMPARE(use.vol, lineVol);
        // With 10 MB free at 1 € a MB the costs are the MB beyond: 12 MB cost 2 € and 20 MB cost
        // 10 €. Every row lies above the free volume, so this formula never goes negative.
        QCOMPARE(use.costs, double(lineVol - 10 * MiB) / MiB);
    }

    void thresholdField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        // Accepted lists are strictly ascending whole percentages from 1 to 100, separated by
        // single semicolons with no blanks; leading zeros are dropped from the returned text, and
        // an empty list is accepted. A refused entry comes back exactly as typed.
        QTest::newRow("default") << "80;90;100" << true << "80;90;100";
        QTest::newRow("none") << "" << true << "";
        QTest::newRow("leading zero") << "050;95" << true << "50;95";
        QTest::newRow("one") << "1" << true << "1";
        QTest::newRow("descending") << "90;80" << false << "90;80";
        QTest::newRow("twice") << "80;80" << false << "80;80";
        QTest::newRow("zero") << "0;50" << false << "0;50";
        QTest::newRow("above 100") << "101" << false << "101";
        QTest::newRow("empty part") << "80;;90" << false << "80;;90";
        QTest::newRow("trailing") << "80;" << false << "80;";
        QTest::newRow("blank") << "80; 90" << false << "80; 90";
    }

    void thresholdField()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        const auto c = AlertFields::check(AlertFields::Field::WarnProzent, typed);
        QCOMPARE(c.accepted, accepted);
        QCOMPARE(c.text, text);
        // A message is given exactly when the entry is refused.
        QCOMPARE(c.message.isEmpty(), accepted);
    }

    void budgetAndProviderFields_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        // The field goes through the table as an int because the Field enum is not declared as a
        // meta-type here; budgetAndProviderFields() casts it back.
        const int b = int(AlertFields::Field::Budget);
        const int m = int(AlertFields::Field::ProviderMB);
        // A budget takes a decimal comma and at most two decimals and is returned with exactly
        // two, adding a missing leading 0; an empty budget is accepted, a zero one is not, and a
        // decimal point is refused.
        QTest::newRow("budget whole") << b << "25" << true << "25,00";
        QTest::newRow("budget cents") << b << "25,5" << true << "25,50";
        QTest::newRow("budget comma first") << b << ",5" << true << "0,50";
        QTest::newRow("budget off") << b << "" << true << "";
        QTest::newRow("budget zero") << b << "0,00" << false << "0,00";
        QTest::newRow("budget three decimals") << b << "1,234" << false << "1,234";
        QTest::newRow("budget point") << b << "25.00" << false << "25.00";
        // The provider's figure keeps its text as typed, decimal comma included; 0 is accepted,
        // but unlike the budget it cannot be left empty, and units or blanks are refused.
        QTest::newRow("provider") << m << "8192,5" << true << "8192,5";
        QTest::newRow("provider zero") << m << "0" << true << "0";
        QTest::newRow("provider empty") << m << "" << false << "";
        QTest::newRow("provider letters") << m << "8 GB" << false << "8 GB";
    }

    void budgetAndProviderFields()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        const auto c = AlertFields::check(AlertFields::Field(field), typed);
        QCOMPARE(c.accepted, accepted);
        QCOMPARE(c.text, text);
    }

    // letsThrough decides for one keystroke, given the field's text before it: a semicolon fits
    // the threshold list, a comma fits a budget only once, and no minus sign gets into the
    // provider's figure, so it cannot be typed negative.
    void typingFilter()
    {
        using AlertFields::Field;
        QVERIFY(AlertFields::letsThrough(Field::WarnProzent, QLatin1Char(';'), QStringLiteral("80")));
        QVERIFY(!AlertFields::letsThrough(Field::WarnProzent, QLatin1Char(','), QStringLiteral("80")));
        QVERIFY(AlertFields::letsThrough(Field::Budget, QLatin1Char(','), QStringLiteral("25")));
        QVERIFY(!AlertFields::letsThrough(Field::Budget, QLatin1Char(','), QStringLiteral("25,")));
        QVERIFY(!AlertFields::letsThrough(Field::Budget, QLatin1Char(';'), QString()));
        QVERIFY(!AlertFields::letsThrough(Field::ProviderMB, QLatin1Char('-'), QString()));
    }

    // What has fired and the correction survive their stored form.
    void storedForms()
    {
        // The date is written day first with dots, the thresholds follow, and the two set flags
        // appear as the words after them; a text whose first part is no date reads back as an
        // empty AlertsFired.
        const AlertsFired fired{QDate(2026, 12, 15), {80, 90}, true, true};
        QCOMPARE(fired.toText(), QStringLiteral("15.12.2026;80;90;Budget;Prognose"));
        QCOMPARE(AlertsFired::fromText(fired.toText()), fired);
        QCOMPARE(AlertsFired::fromText(QStringLiteral("kaputt;80")), AlertsFired{});
        // Dates are again day first, the whole number keeps its sign, and the last figure has a
        // decimal comma; one part that is not a number makes the whole stored form count as not
        // set.
        const ProviderCorrection c{QDate(2026, 12, 15), -1048576, QDate(2026, 12, 20), 8192.5};
        QCOMPARE(c.toText(), QStringLiteral("15.12.2026;-1048576;20.12.2026;8192,5"));
        QCOMPARE(ProviderCorrection::fromText(c.toText()), c);
        QVERIFY(!ProviderCorrection::fromText(QStringLiteral("15.12.2026;x;20.12.2026;1")).isSet());
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TstForecast)
#include "tst_forecast.moc"
