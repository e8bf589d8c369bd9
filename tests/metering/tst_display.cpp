// The fourteen figures of the main window and the traffic light.

#include "common/meterstate.h"
#include "log/logdatabase.h"
#include "metering/display.h"
#include "settings/settings.h"

#include <QLocale>
#include <QTest>

namespace {
// Volumes reach ComputeDisplay in bytes; one MB on screen is this many bytes.
constexpr qint64 MiB = 1024 * 1024;
}

class TstDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The figures must not follow the system's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Checks every field at once, so DisplayFigures must compare as a whole with operator==.
    void allFigures()
    {
        MeterState s;
        // 1536 bytes show as "1,5 kB ": kB of 1024 bytes, one decimal, comma separator, trailing
        // space.
        s.conVolRX = 1536;
        s.conVolTX = 512;
        s.conVol = 2048;
        // The running costs carry two spaces before the euro sign, unlike the other costs.
        s.conCosts = 0.1;
        // Seconds show as whole minutes: 89 s gives "1 min".
        s.conDauer = 89;
        // Shown with two leading spaces and two decimals, 123.456 becomes "  123,46 MB ".
        s.freiVolRest = 123.456;
        Settings settings;
        // Money and volume settings are stored as text with a decimal comma.
        settings.set(Key::GrundGeb, QStringLiteral("9,95"));
        settings.set(Key::FreiVol, QStringLiteral("1000"));
        // Day totals: 2 MiB received, 1 MiB sent, 3 MiB in all and 0.3 in costs; the fourth value
        // is not shown in any figure checked here.
        LogTotals day{2 * MiB, MiB, 3 * MiB, 1200, 0.3};
        LogTotals mon{10 * MiB, 5 * MiB, 15 * MiB, 36000, 1.5};

        DisplayFigures expected;
        expected.lblEmpfangen = QStringLiteral("1,5 kB ");
        expected.lblGesendet = QStringLiteral("0,5 kB ");
        expected.lblTotal = QStringLiteral("2,0 kB ");
        expected.lblCosts = QStringLiteral("0,10  € ");
        expected.lblEmpfangenAMon = QStringLiteral("10,00 MB ");
        expected.lblGesendetAMon = QStringLiteral("5,00 MB ");
        expected.lblTotalAMon = QStringLiteral("15,00 MB ");
        expected.lblCostsAMon = QStringLiteral("11,55 € ");  // 1,50 logged + 9,95 base fee + 0,10 running
        expected.lblEmpfangenHeute = QStringLiteral("2,00 MB ");
        expected.lblGesendetHeute = QStringLiteral("1,00 MB ");
        expected.lblTotalHeute = QStringLiteral("3,00 MB ");
        // 0,30 logged today plus 0,10 running; the base fee only enters the month.
        expected.lblCostsHeute = QStringLiteral("0,40 € ");
        expected.lblDauer = QStringLiteral("1 min");
        expected.lblFreiVol = QStringLiteral("  123,46 MB ");
        // With 1000 MB free and about 123 left the light is yellow; the edge cases show 500 left
        // is green and none left is red.
        expected.freiVolLight = DisplayFigures::Light::Yellow;
        QCOMPARE(ComputeDisplay(s, settings, day, mon), expected);
    }

    void edgeCases_data()
    {
        QTest::addColumn<qint64>("conDauer");
        QTest::addColumn<qint64>("monVol");
        QTest::addColumn<QString>("freiVol");
        QTest::addColumn<double>("freiVolRest");
        QTest::addColumn<QString>("grundGeb");
        QTest::addColumn<QString>("dauer");
        QTest::addColumn<QString>("totalAMon");
        QTest::addColumn<QString>("freiVolText");
        QTest::addColumn<int>("light");
        QTest::addColumn<QString>("costsAMon");
        const int green = int(DisplayFigures::Light::Green);
        const int yellow = int(DisplayFigures::Light::Yellow);
        const int red = int(DisplayFigures::Light::Red);
        QTest::newRow("89 s") << qint64(89) << qint64(0) << "0" << 0.0 << "0,00" << "1 min" << "0,00 MB "
                              << "  0,00 MB " << green << "0,00 € ";
        // 29 s shows as 0 minutes.
        QTest::newRow("29 s") << qint64(29) << qint64(0) << "0" << 0.0 << "0,00" << "0 min" << "0,00 MB "
                              << "  0,00 MB " << green << "0,00 € ";
        // The base fee alone makes the month's costs, even with no traffic.
        QTest::newRow("base fee, no traffic") << qint64(0) << qint64(0) << "0" << 0.0 << "9,95" << "0 min"
                                              << "0,00 MB " << "  0,00 MB " << green << "9,95 € ";
        // 400 of 1000 left is already yellow.
        QTest::newRow("600 of 1000 used") << qint64(0) << 600 * MiB << "1000" << 400.0 << "0,00" << "0 min"
                                          << "600,00 MB " << "  400,00 MB " << yellow << "0,00 € ";
        // Usage past the free volume shows 0,00 left and a red light, while the total still shows
        // all 1200 MB.
        QTest::newRow("all used") << qint64(0) << 1200 * MiB << "1000" << 0.0 << "0,00" << "0 min"
                                  << "1200,00 MB " << "  0,00 MB " << red << "0,00 € ";
        // Exactly half left is still green.
        QTest::newRow("half left") << qint64(0) << 500 * MiB << "1000" << 500.0 << "0,00" << "0 min" << "500,00 MB "
                                   << "  500,00 MB " << green << "0,00 € ";
        // 5 GiB shows as 5120,00 MB, beyond what 32 bits hold; 3600 s is 60 min.
        QTest::newRow("period beyond 4 GiB") << qint64(3600) << 5 * 1024 * MiB << "0" << 0.0 << "0,00" << "60 min"
                                             << "5120,00 MB " << "  0,00 MB " << green << "0,00 € ";
    }
    void edgeCases()
    {
        QFETCH(qint64, conDauer);
        QFETCH(qint64, monVol);
        QFETCH(QString, freiVol);
        QFETCH(double, freiVolRest);
        QFETCH(QString, grundGeb);
        QFETCH(QString, dauer);
        QFETCH(QString, totalAMon);
        QFETCH(QString, freiVolText);
        QFETCH(int, light);
        QFETCH(QString, costsAMon);

        MeterState s;
        s.conDauer = conDauer;
        s.freiVolRest = freiVolRest;
        Settings settings;
        settings.set(Key::GrundGeb, grundGeb);
        settings.set(Key::FreiVol, freiVol);
        LogTotals mon;
        mon.Vol = monVol;
        // The day's totals are empty, so only the month and the running state feed the figures
        // checked.
        const DisplayFigures f = ComputeDisplay(s, settings, LogTotals{}, mon);
        QCOMPARE(f.lblDauer, dauer);
        QCOMPARE(f.lblTotalAMon, totalAMon);
        QCOMPARE(f.lblFreiVol, freiVolText);
        QCOMPARE(int(f.freiVolLight), light);
        QCOMPARE(f.lblCostsAMon, costsAMon);
        // With nothing spent both cost fields show zero, keeping their different spacing.
        QCOMPARE(f.lblCostsHeute, QStringLiteral("0,00 € "));
        QCOMPARE(f.lblCosts, QStringLiteral("0,00  € "));
    }

    void trayToolTip_data()
    {
        QTest::addColumn<qint64>("conVol");
        QTest::addColumn<QString>("preisMB");
        QTest::addColumn<double>("conMBCharged");
        QTest::addColumn<qint64>("dayVol");
        QTest::addColumn<double>("dayCosts");
        QTest::addColumn<double>("conCosts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing yet: 53 characters") << qint64(0) << "0,0000" << 0.0 << qint64(0) << 0.0 << 0.0
                                                    << "Aktuell: 0,00 MB / 0,00 € - Heute : 0,00 MB / 0,00 € ";
        // 150 MB running, 100 MB of it charged at 0,0123; 1 GB logged today for 2,50.
        QTest::newRow("charged connection")
            << qint64(150) * MiB << "0,0123" << 100.0 << qint64(1024) * MiB << 2.5 << 1.23
            << "Aktuell: 150,00 MB / 1,23 € - Heute : 1174,00 MB / 3,73 € ";
        // Today's volume includes the running connection: 0 logged plus 5120 MB running.
        QTest::newRow("beyond 4 GiB") << qint64(5) * 1024 * MiB << "0,0000" << 0.0 << qint64(0) << 0.0 << 0.0
                                      << "Aktuell: 5120,00 MB / 0,00 € - Heute : 5120,00 MB / 0,00 € ";
    }
    // Today's part of the tip adds the running connection to the logged day, e.g. 1024 + 150 MB =
    // 1174 MB and 2,50 + 1,23 = 3,73 €.
    void trayToolTip()
    {
        QFETCH(qint64, conVol);
        QFETCH(QString, preisMB);
        QFETCH(double, conMBCharged);
        QFETCH(qint64, dayVol);
        QFETCH(double, dayCosts);
        QFETCH(double, conCosts);
        QFETCH(QString, expected);
        MeterState s;
        s.conVol = conVol;
        s.conMBCharged = conMBCharged;
        s.conCosts = conCosts;
        Settings settings;
        settings.set(Key::PreisMB, preisMB);
        LogTotals day;
        day.Vol = dayVol;
        day.Costs = dayCosts;
        QCOMPARE(TrayToolTip(s, settings, day), expected);
    }

    void titleText_data()
    {
        QTest::addColumn<qint64>("conVol");
        QTest::addColumn<double>("conCosts");
        QTest::addColumn<qint64>("dayVol");
        QTest::addColumn<double>("dayCosts");
        QTest::addColumn<QString>("expected");

        // 1536 kB running; 20480,5 kB today in all; 0,0123 € running, 1,25 € today in all.
        QTest::newRow("worked example") << qint64(1572864) << 0.0123 << qint64(19399168) << 1.2377
                                        << QStringLiteral("1536,0 kB - 0,0123 € / 20480,5 kB - 1,25 €");
        // Volumes in kB with one decimal, running costs with four decimals, the day's costs with
        // two.
        QTest::newRow("nothing yet") << qint64(0) << 0.0 << qint64(0) << 0.0
                                     << QStringLiteral("0,0 kB - 0,0000 € / 0,0 kB - 0,00 €");
        // 1126 bytes are 1.0996 kB, shown as 1,1; 0.00005 € shows as 0,0001, and the day's 0.005 +
        // 0.00005 as 0,01.
        QTest::newRow("rounded, not cut") << qint64(1126) << 0.00005 << qint64(0) << 0.005
                                          << QStringLiteral("1,1 kB - 0,0001 € / 1,1 kB - 0,01 €");
        // 5 GiB is 5242880 kB; the day is 3 + 5 GiB, or 8388608 kB, and 2.25 + 12.5 is 14.75 €.
        QTest::newRow("beyond 4 GiB") << qint64(5) * 1024 * 1024 * 1024 << 12.5 << qint64(3) * 1024 * 1024 * 1024
                                      << 2.25 << QStringLiteral("5242880,0 kB - 12,5000 € / 8388608,0 kB - 14,75 €");
    }

    void titleText()
    {
        QFETCH(qint64, conVol);
        QFETCH(double, conCosts);
        QFETCH(qint64, dayVol);
        QFETCH(double, dayCosts);
        QFETCH(QString, expected);
        MeterState s;
        s.conVol = conVol;
        s.conCosts = conCosts;
        LogTotals day;
        day.Vol = dayVol;
        day.Costs = dayCosts;
        // TitleText needs no settings, only the running state and the day's totals.
        QCOMPARE(TitleText(s, day), expected);
    }
};

QTEST_GUILESS_MAIN(TstDisplay)
#include "tst_display.moc"
