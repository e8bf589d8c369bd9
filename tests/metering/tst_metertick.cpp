// The metering tick over a scripted interface table, a real hive and a real log.

#include "common/paths.h"
#include "log/logdatabase.h"
#include "log/totals.h"
#include "metering/adapterchoice.h"
#include "metering/metertick.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/fakeclock.h"
#include "support/logrows.h"
#include "support/scriptediftable.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <functional>

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 two32 = qint64(1) << 32;

// The figures of every display step.
struct ShownFigures
{
    QList<DisplayFigures> figures;
    QList<TickFigures> ticks;
};

// Records like the scripted boxes and runs `during` while a box is open, as
// the timer does in the nested event loop of a modal box.
class ReentrantBoxes final : public MessageBoxes
{
public:
    ScriptedMessageBoxes inner;
    std::function<void(const QString& caption)> during;

    Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons, bool systemModal) override
    {
        const Answer a = inner.show(text, caption, icon, buttons, systemModal);
        if (during)
            during(caption);
        return a;
    }
};

const QString kWarningHead = QStringLiteral(
    "ACHTUNG !\n--------------------\nDie Schnittstelle wurde zurückgesetzt, da die Netzwerkverbindung unterbrochen wurde !\n");

// One run of the tick: the table has lo (index 1) and eth0 (index 2), AdapChoice 2.
struct Rig
{
    TestEnv env;
    ReentrantBoxes boxes;
    FakeClock clock;
    ScriptedIfTableSource src;
    ShownFigures display;
    Registry registry{AppPaths::fromEnvironment().registryFolder()};
    AppRegistry app{registry, boxes};
    Settings settings;
    AdapterChoice choice{settings, app, src};
    int movedTo = 0;  // the position the choice last followed the adapter to
    LogTotals day;
    LogTotals mon;
    BillingPeriod period;
    LogDatabase log{boxes};
    MeterState state;
    Meter meter{MeterContext{state, settings, choice, day, mon, period, log, app, app, clock, boxes, src,
                             [this](const TickFigures& f) {
                                 display.figures.append(f.display);
                                 display.ticks.append(f);
                             }}};

    Rig()
    {
        choice.moved = [this](const IfTable&, quint32 position) { movedTo = int(position); };
        settings.set(Key::Titlebar, QStringLiteral("0"));
        registry.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
        settings.set(Key::GrundGeb, QStringLiteral("0,00"));
        settings.set(Key::FreiVol, QStringLiteral("0"));
        settings.set(Key::PreisMB, QStringLiteral("0,0000"));
        settings.set(Key::AbTag, QStringLiteral("1."));
        settings.set(Key::AdapChoice, QStringLiteral("2"));
        src.rows = {adapter(1, QStringLiteral("lo")), adapter(2, QStringLiteral("eth0"))};
        boxes.inner.queueAnswer(MessageBoxes::Answer::Yes);  // create the log
        log.OpenLogDatabase(AppPaths::fromEnvironment().appPath(), QStringLiteral("icdb.mdb"));
        boxes.inner.clear();
    }

    // Loads the totals as the start-up does, then starts metering.
    void start()
    {
        LoadDayTotals(log, clock.today(), day);
        LoadPeriodTotals(log, clock.today(), settings[Key::AbTag], mon, period);
        meter.setTotalsDay(clock.today());
        meter.StartMetering();
    }
    IfRowData& eth0()
    {
        for (auto& r : src.rows)
            if (r.description == QLatin1String("eth0"))
                return r;
        qFatal("no eth0");
    }
    void counters(qint64 rx, qint64 tx)
    {
        eth0().inOctets = quint64(rx);
        eth0().outOctets = quint64(tx);
    }
    void tick(qint64 rx, qint64 tx)
    {
        counters(rx, tx);
        tick();
    }
    void tick()
    {
        clock.advanceSecs(1);
        meter.MeterTick();
    }
    QList<ConnectionRecord> rows() const
    {
        return logRows(log);
    }
    QString reg(const QString& name) const
    {
        RegValue v;
        registry.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, v);
        return v.text;
    }
    void addRow(const QDate& datum, qint64 rx, qint64 tx, double kosten = 0.0)
    {
        ConnectionRecord r;
        r.Datum = datum;
        r.Beginn = QTime(10, 0, 0);
        r.Ende = QTime(10, 10, 0);
        r.Dauer = 600;
        r.VolumenRX = rx;
        r.VolumenTX = tx;
        r.Volumen = rx + tx;
        r.PreisMB = 0.0;
        r.Kosten = kosten;
        r.Interface = QStringLiteral("eth0");
        QVERIFY(log.appendRow(r));
    }
    int warnings() const
    {
        int n = 0;
        for (const auto& b : boxes.inner.shown)
            n += b.caption == QLatin1String("Bitte beachten...");
        return n;
    }
};

} // namespace

class TstMeterTick : public QObject
{
    Q_OBJECT

private slots:
    // The start-up tick shows the absolute counters; the next sees the running
    // connection at zero, below them, and only counts that fall-back.
    void startUpArtifact_data()
    {
        QTest::addColumn<qint64>("traffic");
        QTest::newRow("no traffic") << qint64(0);
        QTest::newRow("a little traffic") << qint64(3000);
    }
    void startUpArtifact()
    {
        QFETCH(qint64, traffic);
        Rig rig;
        rig.counters(3 * MiB, 1 * MiB);
        rig.start();
        QCOMPARE(rig.display.figures.size(), 1);
        QCOMPARE(rig.display.figures[0].lblEmpfangen, QStringLiteral("3072,0 kB "));
        QCOMPARE(rig.display.figures[0].lblTotal, QStringLiteral("4096,0 kB "));
        QCOMPARE(rig.state.ifBaseRX, 3 * MiB);
        QCOMPARE(rig.state.ifBaseTX, 1 * MiB);

        rig.tick(3 * MiB + traffic, 1 * MiB);
        QCOMPARE(rig.state.conVol, traffic);
        QCOMPARE(rig.state.resetCount, qint64(1));
        QCOMPARE(rig.rows().size(), 0);
        QVERIFY(rig.boxes.inner.shown.isEmpty());
        QCOMPARE(rig.display.figures.size(), 2);
    }

    // A fall-back below 10000 bytes, or counters below their baselines, end the
    // connection; a fall-back to 12000 bytes over zero baselines does not.
    void fallBack_data()
    {
        QTest::addColumn<bool>("missingAtStart");
        QTest::addColumn<qint64>("start");  // RX and TX at start-up
        QTest::addColumn<qint64>("dropRX");
        QTest::addColumn<qint64>("dropTX");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<qint64>("resetCount");
        // Traffic of the connection before the drop: RX 200000, TX 50000.
        QTest::newRow("to 3000 below the baselines") << false << 5 * MiB << qint64(2000) << qint64(1000) << true
                                                     << qint64(2);
        QTest::newRow("to 12000 below the baselines") << false << 5 * MiB << qint64(8000) << qint64(4000) << true
                                                      << qint64(2);
        // The adapter had counted nothing at start-up: no artifact, the first fall-back is genuine.
        QTest::newRow("to 3000, counted nothing at start") << false << qint64(0) << qint64(2000) << qint64(1000)
                                                           << true << qint64(1);
        QTest::newRow("to 12000, counted nothing at start") << false << qint64(0) << qint64(8000) << qint64(4000)
                                                            << false << qint64(0);
        QTest::newRow("to 3000, missing at start") << true << qint64(0) << qint64(2000) << qint64(1000) << true
                                                   << qint64(1);
    }
    void fallBack()
    {
        QFETCH(bool, missingAtStart);
        QFETCH(qint64, start);
        QFETCH(qint64, dropRX);
        QFETCH(qint64, dropTX);
        QFETCH(bool, ends);
        QFETCH(qint64, resetCount);

        Rig rig;
        rig.counters(start, start);
        const IfRowData eth0 = rig.eth0();
        if (missingAtStart)
            rig.src.rows.pop_back();
        rig.start();
        if (missingAtStart)
            rig.src.rows.push_back(eth0);
        rig.tick(start, start);
        rig.tick(start + 200000, start + 50000);
        QCOMPARE(rig.state.conVol, qint64(250000));

        rig.tick(dropRX, dropTX);
        const QTime dropTime = rig.clock.timeOfDay();
        QCOMPARE(rig.state.resetCount, resetCount);
        const auto rows = rig.rows();
        if (ends) {
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].VolumenRX, qint64(200000));
            QCOMPARE(rows[0].VolumenTX, qint64(50000));
            QCOMPARE(rows[0].Volumen, qint64(250000));
            QCOMPARE(rows[0].Ende, dropTime);
            QCOMPARE(rig.day.Vol, qint64(250000));
            QCOMPARE(rig.mon.VolRX, qint64(200000));
            QCOMPARE(rig.state.conVol, qint64(0));
            QCOMPARE(rig.state.conStartTime, dropTime);
            QCOMPARE(rig.reg(QStringLiteral("firstTime")), dropTime.toString(QStringLiteral("HH:mm:ss")));
            QCOMPARE(rig.warnings(), 1);
            QCOMPARE(rig.display.figures.last().lblTotal, QStringLiteral("0,0 kB "));
            QCOMPARE(rig.display.figures.last().lblTotalHeute, QStringLiteral("0,24 MB "));  // 250000 / 2^20
            // The new connection counts from the new counters.
            rig.tick(dropRX + 1000, dropTX);
            QCOMPARE(rig.state.conVolRX, dropRX + 1000);
        } else {
            QCOMPARE(rows.size(), 0);
            QCOMPARE(rig.warnings(), 0);
            QCOMPARE(rig.state.conVol, dropRX + dropTX);
            QCOMPARE(rig.display.figures.last().lblTotal, QStringLiteral("11,7 kB "));
        }
    }

    // The second connection is priced against the free volume the first one left.
    void twoEndsSplitTheFreeVolume()
    {
        Rig rig;
        rig.settings.set(Key::FreiVol, QStringLiteral("1000"));
        rig.settings.set(Key::PreisMB, QStringLiteral("0,0100"));
        rig.start();
        QCOMPARE(rig.state.freiVolAtStart, 1000.0);

        rig.tick(600 * MiB, 0);
        rig.tick(0, 0);  // first end: 600 MB, all free
        QCOMPARE(rig.mon.Vol, 600 * MiB);
        QCOMPARE(rig.state.freiVolAtStart, 400.0);

        rig.tick(500 * MiB, 0);
        QCOMPARE(rig.state.conMBCharged, 100.0);
        QCOMPARE(rig.state.conCosts, 1.0);
        rig.tick(0, 0);  // second end

        const auto rows = rig.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].Kosten, 0.0);
        QCOMPARE(rows[1].Volumen, 500 * MiB);
        QCOMPARE(rows[1].Kosten, 1.0);
        QCOMPARE(rig.mon.Costs, 1.0);
        QCOMPARE(rig.day.Costs, 1.0);
        QCOMPARE(rig.state.freiVolAtStart, 0.0);
        QCOMPARE(rig.warnings(), 2);
    }

    void freeVolume_data()
    {
        QTest::addColumn<QString>("freiVol");
        QTest::addColumn<qint64>("usedMB");  // logged in the period
        QTest::addColumn<qint64>("runningMB");
        QTest::addColumn<double>("rest");
        QTest::addColumn<double>("charged");
        QTest::addColumn<QString>("costs");
        QTest::addColumn<QString>("freiVolText");
        QTest::addColumn<int>("light");
        const int green = int(DisplayFigures::Light::Green);
        const int yellow = int(DisplayFigures::Light::Yellow);
        const int red = int(DisplayFigures::Light::Red);
        QTest::newRow("1000 free, 600 used, 500 running") << "1000" << qint64(600) << qint64(500) << 0.0 << 100.0
                                                          << "1,00  € " << "  0,00 MB " << red;
        QTest::newRow("no free volume") << "0" << qint64(0) << qint64(5) << 0.0 << 5.0 << "0,05  € " << "  0,00 MB "
                                        << green;
        QTest::newRow("400 left is below half") << "1000" << qint64(600) << qint64(0) << 400.0 << 0.0 << "0,00  € "
                                                << "  400,00 MB " << yellow;
        QTest::newRow("500 left is half") << "1000" << qint64(400) << qint64(100) << 500.0 << 0.0 << "0,00  € "
                                          << "  500,00 MB " << green;
    }
    // The adapter's absolute count before start-up is not traffic of the
    // period: the free volume shown after the start-up ticks ignores it.
    void freeVolumeAfterStartUp()
    {
        Rig rig;
        rig.settings.set(Key::FreiVol, QStringLiteral("1000"));
        rig.counters(4000 * MiB, 1000 * MiB);
        rig.start();
        rig.tick();  // no traffic: the start-up fall-back redraws once more
        QCOMPARE(rig.display.figures.size(), 2);
        QCOMPARE(rig.display.figures.last().lblFreiVol, QStringLiteral("  1000,00 MB "));
        QCOMPARE(int(rig.display.figures.last().freiVolLight), int(DisplayFigures::Light::Green));
        QCOMPARE(rig.state.freiVolAtStart, 1000.0);

        rig.tick(4000 * MiB + 100 * MiB, 1000 * MiB);
        QCOMPARE(rig.display.figures.last().lblFreiVol, QStringLiteral("  900,00 MB "));
    }

    void freeVolume()
    {
        QFETCH(QString, freiVol);
        QFETCH(qint64, usedMB);
        QFETCH(qint64, runningMB);
        QFETCH(double, rest);
        QFETCH(double, charged);
        QFETCH(QString, costs);
        QFETCH(QString, freiVolText);
        QFETCH(int, light);

        Rig rig;
        rig.settings.set(Key::FreiVol, freiVol);
        rig.settings.set(Key::PreisMB, QStringLiteral("0,0100"));
        if (usedMB > 0)
            rig.addRow(rig.clock.today().addDays(-1), usedMB * MiB, 0);
        rig.start();
        rig.tick(runningMB * MiB, 0);
        rig.state.forceRefresh = true;  // step 1 uses the previous tick's total
        rig.tick(runningMB * MiB, 0);

        QCOMPARE(rig.state.freiVolRest, rest);
        QCOMPARE(rig.state.conMBCharged, charged);
        const DisplayFigures& f = rig.display.figures.last();
        QCOMPARE(f.lblCosts, costs);
        QCOMPARE(f.lblFreiVol, freiVolText);
        QCOMPARE(int(f.freiVolLight), light);
    }

    // Test mode adds 10240 bytes per tick to the totals, for good; received
    // and sent never carry it, nor does the logged row.
    void testMode()
    {
        Rig rig;
        rig.counters(5 * MiB, MiB);
        rig.start();
        rig.tick(5 * MiB, MiB);  // the start-up artifact
        rig.meter.ToggleTestMode();
        for (int i = 0; i < 5; ++i)
            rig.tick(5 * MiB, MiB);
        rig.meter.ToggleTestMode();
        QCOMPARE(rig.state.testTicks, qint64(5));

        rig.tick(5 * MiB + 1000, MiB);
        QCOMPARE(rig.state.conVolRX, qint64(1000));
        QCOMPARE(rig.state.conVolTX, qint64(0));
        QCOMPARE(rig.state.conVol, qint64(52200));
        QCOMPARE(rig.display.figures.last().lblEmpfangen, QStringLiteral("1,0 kB "));  // 1000 / 1024 = 0,98
        QCOMPARE(rig.display.figures.last().lblTotal, QStringLiteral("51,0 kB "));  // 52200 / 1024 = 50,98

        rig.tick(2000, 0);  // the adapter was reset: the connection ends
        const auto rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].Volumen, qint64(1000));
        QCOMPARE(rig.day.Vol, qint64(1000));

        rig.tick(3000, 500);
        QCOMPARE(rig.state.conVolRX, qint64(3000));
        QCOMPARE(rig.state.conVolTX, qint64(500));
        QCOMPARE(rig.state.conVol, qint64(3500 + 51200));
        QCOMPARE(rig.display.figures.last().lblTotalHeute, QStringLiteral("0,05 MB "));  // 55700 / 2^20
    }

    void equalTicksChangeNothing()
    {
        Rig rig;
        rig.counters(MiB, 0);
        rig.start();
        rig.tick(MiB + 5000, 0);
        const qsizetype shown = rig.display.figures.size();
        rig.clock.advanceSecs(600);
        rig.tick(MiB + 5000, 0);
        rig.tick(MiB + 5000, 0);
        QCOMPARE(rig.display.figures.size(), shown);
        QCOMPARE(rig.state.conVol, qint64(5000));
        QVERIFY(rig.boxes.inner.shown.isEmpty());
    }

    // A driver counting in 32 bits wraps; a counter that falls for any other
    // reason is a reset.
    void counterFalls_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("failBetween");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<qint64>("conVolRX");  // after the fall, when nothing ended
        QTest::newRow("wraps at 2^32") << two32 - 5000 << two32 - 1000 << qint64(500) << false << false
                                       << qint64(5500);
        QTest::newRow("wraps from the last value to zero") << two32 - 5000 << two32 - 1 << qint64(0) << false << false
                                                           << qint64(5000);
        QTest::newRow("64-bit counter falls") << 5000000000LL << 5000004000LL << qint64(500) << false << true
                                              << qint64(0);
        QTest::newRow("lower half falls") << qint64(3000000) << qint64(3004000) << qint64(500) << false << true
                                          << qint64(0);
        QTest::newRow("wraps over zero baselines") << qint64(0) << two32 - 1000 << qint64(20000) << false << false
                                                   << two32 + 20000;
        // A reset of a counter between 2 and 4 GiB is no wrap: 1 GiB in a second is too fast for 1 Gbit/s.
        QTest::newRow("reset at 3 GiB") << 3 * 1024 * MiB << 3 * 1024 * MiB + 4000 << qint64(500) << false << true
                                        << qint64(0);
        // Unseen in between, a fall is no wrap even near 2^32.
        QTest::newRow("falls across a failed reading") << qint64(0) << two32 - 1000 << qint64(20000) << true << true
                                                       << qint64(0);
    }
    void counterFalls()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(bool, failBetween);
        QFETCH(bool, ends);
        QFETCH(qint64, conVolRX);

        Rig rig;
        rig.eth0().speed = 1'000'000'000;
        rig.counters(start, 1000);
        rig.start();
        rig.tick(start, 1000);
        rig.tick(before, 1000);
        if (failBetween) {
            rig.src.fail = true;
            rig.tick();
            rig.src.fail = false;
        }
        rig.tick(after, 1000);
        if (ends) {
            const auto rows = rig.rows();
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].VolumenRX, before - start);
            QCOMPARE(rig.warnings(), 1);
        } else {
            QCOMPARE(rig.rows().size(), 0);
            QCOMPARE(rig.warnings(), 0);
            QCOMPARE(rig.state.conVolRX, conVolRX);
            QCOMPARE(rig.state.resetCount, qint64(1));  // the start-up artifact, from TX 1000
        }
        QVERIFY(rig.state.conVolRX >= 0);
    }

    // The adapter vanishes and comes back with counters from zero that have
    // already passed 10000 bytes: the connection seen before still ends and is logged.
    void vanishAndReturn_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<quint32>("newIndex");
        QTest::newRow("new index") << 5 * MiB << quint32(7);
        QTest::newRow("same index, below the baselines") << 5 * MiB << quint32(2);
        QTest::newRow("same index, zero baselines") << qint64(0) << quint32(2);
    }
    void vanishAndReturn()
    {
        QFETCH(qint64, start);
        QFETCH(quint32, newIndex);

        Rig rig;
        rig.counters(start, start);
        rig.start();
        rig.tick(start, start);
        rig.tick(start + 30000, start + 10000);
        const qint64 resets = rig.state.resetCount;
        const qsizetype shown = rig.display.figures.size();

        IfRowData eth0 = rig.eth0();
        rig.src.rows.pop_back();
        for (int i = 0; i < 3; ++i)
            rig.tick();
        QCOMPARE(rig.display.figures.size(), shown);
        QCOMPARE(rig.state.prevVol, qint64(40000));

        eth0.index = newIndex;
        eth0.inOctets = 20000;
        eth0.outOctets = 15000;
        rig.src.rows.push_back(eth0);
        rig.clock.advanceSecs(1);
        rig.meter.MeterTick();

        const auto rows = rig.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].VolumenRX, qint64(30000));
        QCOMPARE(rows[0].VolumenTX, qint64(10000));
        QCOMPARE(rig.state.resetCount, resets + 1);
        QCOMPARE(rig.warnings(), 1);
        QCOMPARE(rig.state.conVol, qint64(0));

        rig.tick(21000, 15000);
        QCOMPARE(rig.state.conVolRX, qint64(21000));
        QCOMPARE(rig.state.conVolTX, qint64(15000));
        QCOMPARE(rig.rows().size(), 1);
    }

    // AdapChoice past the end of the table is a failed reading: nothing moves
    // until the position names a row.
    void adapChoicePastTheEnd()
    {
        Rig rig;
        rig.settings.set(Key::AdapChoice, QStringLiteral("5"));
        rig.counters(4000, 1000);
        rig.start();
        rig.tick(4000, 1000);
        QVERIFY(rig.display.figures.isEmpty());
        QCOMPARE(rig.state.conVol, qint64(0));
        QCOMPARE(rig.state.ifBaseRX, qint64(0));
        QVERIFY(rig.state.conIf.isEmpty());

        rig.settings.set(Key::AdapChoice, QStringLiteral("2"));
        rig.tick(4000, 1000);
        QCOMPARE(rig.display.figures.size(), 1);  // the start-up's forced refresh is still due
        QCOMPARE(rig.state.conVol, qint64(5000));
        QCOMPARE(rig.state.conIf, QStringLiteral("eth0"));
    }

    // The metered adapter is followed by its description when its position
    // moves; a pick by the user chooses by position again.
    void followByDescription()
    {
        Rig rig;
        rig.src.rows.push_back(adapter(3, QStringLiteral("wlan0"), MiB, 0));
        rig.choice.pick(3);
        QCOMPARE(rig.settings[Key::AdapChoice], QStringLiteral("3"));
        rig.start();
        rig.src.rows[2].inOctets = MiB + 7000;
        rig.clock.advanceSecs(1);
        rig.meter.MeterTick();
        QCOMPARE(rig.state.conVolRX, qint64(7000));

        // eth0 goes away: wlan0 moves to position 2 with its index unchanged.
        rig.src.rows.erase(rig.src.rows.begin() + 1);
        rig.src.rows[1].inOctets = MiB + 9000;
        rig.clock.advanceSecs(1);
        rig.meter.MeterTick();
        QCOMPARE(rig.state.conVolRX, qint64(9000));
        QCOMPARE(rig.state.conIf, QStringLiteral("wlan0"));
        QCOMPARE(rig.settings[Key::AdapChoice], QStringLiteral("2"));
        QCOMPARE(rig.movedTo, 2);
        QCOMPARE(rig.rows().size(), 0);

        // The user picks lo: it is metered from here, the connection goes on.
        rig.src.rows[0].inOctets = 77 * MiB;
        rig.choice.pick(1);
        rig.clock.advanceSecs(1);
        rig.meter.MeterTick();
        QCOMPARE(rig.state.conIf, QStringLiteral("lo"));
        QCOMPARE(rig.state.conVolRX, qint64(9000));
        rig.src.rows[0].inOctets = 77 * MiB + 500;
        rig.clock.advanceSecs(1);
        rig.meter.MeterTick();
        QCOMPARE(rig.state.conVolRX, qint64(9500));
        QCOMPARE(rig.rows().size(), 0);
        QVERIFY(rig.boxes.inner.shown.isEmpty());
    }

    // Day and period totals follow the calendar, also when the clock goes back.
    void calendar()
    {
        Rig rig;
        rig.settings.set(Key::AbTag, QStringLiteral("15."));
        rig.clock.set(QDateTime(QDate(2027, 1, 14), QTime(23, 59, 58)));
        rig.addRow(QDate(2027, 1, 13), 3 * MiB, 0);
        rig.addRow(QDate(2027, 1, 14), 10 * MiB, 0);
        rig.addRow(QDate(2027, 1, 15), MiB, 0);
        rig.start();
        QCOMPARE(rig.display.figures.last().lblTotalHeute, QStringLiteral("10,00 MB "));
        QCOMPARE(rig.display.figures.last().lblTotalAMon, QStringLiteral("13,00 MB "));

        rig.tick(0, 0);  // 23:59:59, nothing new
        rig.tick(0, 0);  // 00:00:00 of the 15th, the first day of a new period
        QCOMPARE(rig.period.periodStart, QDate(2027, 1, 15));
        QCOMPARE(rig.period.periodEnd, QDate(2027, 2, 14));
        QCOMPARE(rig.day.Vol, MiB);
        QCOMPARE(rig.mon.Vol, MiB);
        QCOMPARE(rig.display.figures.last().lblTotalHeute, QStringLiteral("1,00 MB "));
        QCOMPARE(rig.display.figures.last().lblTotalAMon, QStringLiteral("1,00 MB "));

        // Set back: the day follows the clock, the period is not taken back.
        rig.clock.set(QDateTime(QDate(2027, 1, 14), QTime(8, 0, 0)));
        rig.meter.MeterTick();
        QCOMPARE(rig.day.Vol, 10 * MiB);
        QCOMPARE(rig.mon.Vol, MiB);
        QCOMPARE(rig.period.periodStart, QDate(2027, 1, 15));

        rig.clock.set(QDateTime(QDate(2027, 1, 16), QTime(0, 0, 1)));
        rig.meter.MeterTick();
        QCOMPARE(rig.day.Vol, qint64(0));
        QCOMPARE(rig.mon.Vol, MiB);
        QCOMPARE(rig.display.figures.last().lblTotalHeute, QStringLiteral("0,00 MB "));
    }

    // A connection that runs into a new billing period ends at its first
    // midnight; the next one starts there with the new period's free volume.
    // An ordinary midnight splits nothing.
    void billingPeriodBoundary_data()
    {
        QTest::addColumn<QString>("abTag");
        QTest::addColumn<bool>("split");
        QTest::newRow("billing day 15: new period") << "15." << true;
        QTest::newRow("billing day 1: ordinary midnight") << "1." << false;
    }
    void billingPeriodBoundary()
    {
        QFETCH(QString, abTag);
        QFETCH(bool, split);
        Rig rig;
        rig.settings.set(Key::AbTag, abTag);
        rig.settings.set(Key::FreiVol, QStringLiteral("10"));
        rig.settings.set(Key::PreisMB, QStringLiteral("0,10"));
        rig.addRow(QDate(2027, 1, 10), 8 * MiB, 0);  // 2 MB free left in the period
        rig.clock.set(QDateTime(QDate(2027, 1, 14), QTime(23, 59, 50)));
        rig.start();
        rig.tick(3 * MiB, 0);
        rig.clock.set(QDateTime(QDate(2027, 1, 15), QTime(0, 0, 0)));
        rig.meter.MeterTick();
        rig.tick(4 * MiB, 0);
        if (split) {
            QCOMPARE(rig.reg(QStringLiteral("firstDate")), QStringLiteral("15.01.2027"));
            QCOMPARE(rig.reg(QStringLiteral("firstTime")), QStringLiteral("00:00:00"));
            QCOMPARE(rig.display.figures.last().lblFreiVol, QStringLiteral("  9,00 MB "));
        }
        rig.counters(0, 0);  // the line drops
        rig.tick();
        QCOMPARE(rig.warnings(), 1);  // for the drop only

        const auto rows = rig.rows();
        QCOMPARE(rows.size(), split ? 3 : 2);
        const ConnectionRecord& first = rows[1];
        QCOMPARE(first.Datum, QDate(2027, 1, 14));
        QCOMPARE(first.Beginn, QTime(23, 59, 50));
        if (split) {
            QCOMPARE(first.Ende, QTime(0, 0, 0));
            QCOMPARE(first.Dauer, qint64(10));
            QCOMPARE(first.VolumenRX, 3 * MiB);
            QCOMPARE(first.Kosten, 0.1);  // 1 MB beyond the old period's 2 MB
            const ConnectionRecord& second = rows[2];
            QCOMPARE(second.Datum, QDate(2027, 1, 15));
            QCOMPARE(second.Beginn, QTime(0, 0, 0));
            QCOMPARE(second.VolumenRX, MiB);
            QCOMPARE(second.Kosten, 0.0);  // within the new period's 10 MB
            QCOMPARE(rig.mon.Vol, MiB);
            QCOMPARE(rig.mon.Costs, 0.0);
        } else {
            QCOMPARE(first.VolumenRX, 4 * MiB);
            QCOMPARE(first.Kosten, 0.2);
            QCOMPARE(rig.mon.Vol, 12 * MiB);
        }
        if (split)
            QCOMPARE(rig.day.Vol, MiB);
        // A new start sums the same: the costs stay in the period they were charged in.
        LogTotals mon;
        BillingPeriod period;
        LoadPeriodTotals(rig.log, QDate(2027, 1, 15), abTag, mon, period);
        QCOMPARE(mon.Vol, rig.mon.Vol);
        QCOMPARE(mon.Costs, rig.mon.Costs);
    }

    // A tariff accepted while a connection runs reaches it at once: its
    // costs, the free volume shown and the row logged follow the new figures.
    void tariffDuringConnection_data()
    {
        QTest::addColumn<QString>("freiVol");   // accepted during the connection
        QTest::addColumn<QString>("abTag");     // accepted during the connection
        QTest::addColumn<QDate>("periodStart"); // after it
        QTest::addColumn<double>("kosten");     // of the row logged at the end
        // 5 MiB logged on 10 Dec; the connection received 20 MiB at 0,01 EUR/MB.
        QTest::newRow("free volume 10000 MB") << "10000" << "1." << QDate(2026, 12, 1) << 0.0;
        QTest::newRow("free volume 10 MB") << "10" << "1." << QDate(2026, 12, 1) << 0.15;
        // The 10 Dec row leaves the period: all 10 MB free again.
        QTest::newRow("billing day 15, free volume 10 MB") << "10" << "15." << QDate(2026, 12, 15) << 0.1;
    }
    void tariffDuringConnection()
    {
        QFETCH(QString, freiVol);
        QFETCH(QString, abTag);
        QFETCH(QDate, periodStart);
        QFETCH(double, kosten);

        Rig rig;
        rig.settings.set(Key::PreisMB, QStringLiteral("0,01"));
        rig.addRow(QDate(2026, 12, 10), 5 * MiB, 0);
        rig.counters(MiB, 0);
        rig.start();
        rig.tick(21 * MiB, 0);
        QCOMPARE(rig.state.conCosts, 0.2);

        const bool newDay = abTag != rig.settings[Key::AbTag];
        rig.settings.set(Key::FreiVol, freiVol);
        rig.settings.set(Key::AbTag, abTag);
        rig.meter.tariffChanged(newDay);
        rig.tick();
        QCOMPARE(rig.period.periodStart, periodStart);
        QCOMPARE(rig.display.ticks.last().periodStart, periodStart);
        QCOMPARE(rig.state.conCosts, kosten);
        const double periodMB = periodStart.day() == 1 ? 25.0 : 20.0;
        QCOMPARE(rig.state.freiVolRest, std::max(0.0, freiVol.toDouble() - periodMB));

        rig.eth0().index = 9;  // the line drops: the row carries the costs in force
        rig.tick();
        const auto rows = rig.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.last().Kosten, kosten);
    }

    // The wall clock against the time that really passed, step by step:
    //   "+N"  N seconds pass, 1 MiB more received, one tick;
    //   "jN"  the wall clock alone jumps by N seconds, one tick;
    //   "rN"  N seconds pass and the line drops (the adapter returns with a
    //         new index and 1000 bytes received), one tick.
    // Rows are "Datum Beginn Ende Dauer RX-MiB"; the period totals always equal
    // the log's sum over the period, as a new start would find them.
    void clockTable_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QString>("abTag");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QDate>("periodStart");

        const QTimeZone berlin("Europe/Berlin");
        const auto rowsOf = [](std::initializer_list<const char*> texts) {
            QStringList out;
            for (const char* t : texts)
                out << QString::fromLatin1(t);
            return out;
        };
        QTest::newRow("summer time ends")
            << QDateTime(QDate(2026, 10, 25), QTime(0, 50), QTimeZone::utc()).toTimeZone(berlin) << "1." << "+600 +600 r1"
            << rowsOf({"25.10.2026 02:50:00 02:10:01 1201 2"}) << QDate(2026, 10, 1);
        QTest::newRow("summer time starts")
            << QDateTime(QDate(2026, 3, 29), QTime(1, 50), berlin) << "1." << "+600 +600 r1"
            << rowsOf({"29.03.2026 01:50:00 03:10:01 1201 2"}) << QDate(2026, 3, 1);
        QTest::newRow("clock set back two hours")
            << QDateTime(QDate(2026, 12, 17), QTime(12, 0)) << "1." << "+600 j-7200 +600 r1"
            << rowsOf({"17.12.2026 12:00:00 10:20:01 1201 2"}) << QDate(2026, 12, 1);
        QTest::newRow("clock set forward one day")
            << QDateTime(QDate(2026, 12, 17), QTime(12, 0)) << "1." << "+600 j86400 +600 r1"
            << rowsOf({"17.12.2026 12:00:00 12:20:01 1201 2"}) << QDate(2026, 12, 1);
        // Split at the boundary, each part with the time that passed in it.
        QTest::newRow("clock set forward across the billing day")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 0)) << "1." << "+600 j3600 +600 r1"
            << rowsOf({"31.12.2026 23:00:00 00:00:00 600 1", "01.01.2027 00:00:00 00:20:01 601 1"})
            << QDate(2027, 1, 1);
        // The period is not taken back; the connection begun on the 1st stays
        // in it, the one begun under the wrong date is not added to it.
        QTest::newRow("clock set back across the billing day, line drops")
            << QDateTime(QDate(2027, 1, 1), QTime(0, 10)) << "1." << "+600 j-3600 r1 +600 r1"
            << rowsOf({"01.01.2027 00:10:00 23:20:01 601 1", "31.12.2026 23:20:01 23:30:02 601 1"})
            << QDate(2027, 1, 1);
        QTest::newRow("clock set back and forward across the billing day")
            << QDateTime(QDate(2027, 1, 1), QTime(0, 10)) << "1." << "+600 j-3600 +600 j3600 +600 r1"
            << rowsOf({"01.01.2027 00:10:00 00:40:01 1801 3"}) << QDate(2027, 1, 1);
        // Forward across the billing day (split as any jump there), back ten
        // seconds later: by the time that passed, January has not begun. The
        // period follows the clock back, and the connection begun at the
        // split begins when the boot clock says it did.
        QTest::newRow("clock set forward across the billing day and back")
            << QDateTime(QDate(2026, 12, 20), QTime(11, 59)) << "1."
            << "+60 j1296000 +10 j-1296000 +60 r1"
            << rowsOf({"20.12.2026 11:59:00 00:00:00 60 1", "20.12.2026 12:00:00 12:01:11 71 2"})
            << QDate(2026, 12, 1);
        // The first reading of the new period finds the counters reset: the
        // old connection still ends at the boundary, in its own period.
        QTest::newRow("reset is the first reading after the billing day")
            << QDateTime(QDate(2026, 1, 31), QTime(23, 50)) << "1." << "+300 r600 r1"
            << rowsOf({"31.01.2026 23:50:00 00:00:00 900 1", "01.02.2026 00:00:00 00:05:01 1 0"})
            << QDate(2026, 2, 1);
    }
    void clockTable()
    {
        QFETCH(QDateTime, start);
        QFETCH(QString, abTag);
        QFETCH(QString, script);
        QFETCH(QStringList, rows);
        QFETCH(QDate, periodStart);

        Rig rig;
        rig.settings.set(Key::AbTag, abTag);
        rig.clock.jumpTo(start);
        qint64 rx = 5 * MiB;
        rig.counters(rx, 0);
        rig.start();
        quint32 index = 2;
        for (const QString& step : script.split(QLatin1Char(' '))) {
            const qint64 n = step.mid(1).toLongLong();
            if (step.startsWith(QLatin1Char('+'))) {
                rig.clock.advanceSecs(n);
                rx += MiB;
            } else if (step.startsWith(QLatin1Char('j'))) {
                rig.clock.jumpTo(rig.clock.now().addSecs(n));
            } else {
                rig.clock.advanceSecs(n);
                rig.eth0().index = ++index;
                rx = 1000;
            }
            rig.counters(rx, 0);
            rig.meter.MeterTick();
            // The key's start stamp is the running connection's, for a restore.
            QCOMPARE(rig.reg(QStringLiteral("firstDate")) + QLatin1Char(' ') +
                         rig.reg(QStringLiteral("firstTime")),
                     rig.state.conStartDate.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') +
                         rig.state.conStartTime.toString(Qt::ISODate));
        }

        QStringList got;
        for (const ConnectionRecord& r : rig.rows()) {
            QVERIFY(r.Dauer >= 0);
            got << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(r.Datum->toString(QStringLiteral("dd.MM.yyyy")), r.Beginn->toString(Qt::ISODate),
                            r.Ende->toString(Qt::ISODate))
                       .arg(*r.Dauer)
                       .arg(*r.VolumenRX / MiB);
        }
        QCOMPARE(got, rows);
        QCOMPARE(rig.period.periodStart, periodStart);
        LogTotals mon;
        BillingPeriod period;
        LoadPeriodTotals(rig.log, periodStart, abTag, mon, period);
        QCOMPARE(rig.mon.Vol, mon.Vol);
        QCOMPARE(rig.mon.Costs, mon.Costs);
    }

    void connectionEndWarning_data()
    {
        QTest::addColumn<bool>("logOpen");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<int>("icon");
        QTest::newRow("saved") << true << QStringList{QStringLiteral("Bitte beachten...")}
                               << "Die bisherigen Verbindungsdaten wurden aber gespeichert - keine Sorge !"
                               << int(MessageBoxes::Icon::Exclamation);
        QTest::newRow("lost") << false << QStringList{QStringLiteral("Fehler !"), QStringLiteral("Bitte beachten...")}
                              << "Die bisherigen Verbindungsdaten konnten nicht gespeichert werden.\n"
                                 "Sie gingen leider verloren !"
                              << int(MessageBoxes::Icon::Critical);
    }
    void connectionEndWarning()
    {
        QFETCH(bool, logOpen);
        QFETCH(QStringList, captions);
        QFETCH(QString, lines);
        QFETCH(int, icon);

        Rig rig;
        rig.start();
        rig.tick(30000, 0);
        if (!logOpen)
            rig.log.CloseLogDatabase();
        rig.tick(100, 0);

        QStringList shownCaptions;
        for (const auto& b : rig.boxes.inner.shown)
            shownCaptions << b.caption;
        QCOMPARE(shownCaptions, captions);
        const auto& warning = rig.boxes.inner.shown.last();
        QCOMPARE(warning.text, kWarningHead + lines);
        QCOMPARE(int(warning.icon), icon);
        QCOMPARE(warning.buttons, MessageBoxes::Buttons::Ok);
        // Lost to the log, the connection still counts in this run's totals.
        QCOMPARE(rig.day.Vol, qint64(30000));
        QCOMPARE(rig.mon.Vol, qint64(30000));
    }

    // The figures for the other displays travel with every refreshing tick:
    // the interface row, the tooltip, the title text while chkTitlebar is
    // ticked; the clock synchronisation is asked for once until it is released.
    void figuresForTheOtherDisplays()
    {
        Rig rig;
        rig.settings.set(Key::Titlebar, QStringLiteral("1"));
        rig.settings.set(Key::TimeSync, QStringLiteral("1"));
        rig.counters(4000, 0);
        rig.start();
        const QByteArray row = rig.display.ticks.last().ifRow;
        QCOMPARE(row.size(), IfRow::Size);
        QCOMPARE(row.mid(IfRow::bDescr, 5), QByteArray("eth0\0", 5));
        rig.tick(4000, 0);  // the start-up artifact: 0 bytes
        rig.tick(4000, 0);  // unchanged
        rig.tick(4500, 0);
        const auto syncs = [&] {
            return std::count_if(rig.display.ticks.cbegin(), rig.display.ticks.cend(),
                                 [](const TickFigures& f) { return f.startTimeSync; });
        };
        QCOMPARE(rig.display.ticks.size(), 3);
        QCOMPARE(syncs(), 1);
        QVERIFY(rig.state.timeSyncStarted);
        QVERIFY(!rig.state.forceRefresh);
        QCOMPARE(rig.display.ticks.last().titleText, QStringLiteral("0,5 kB - 0,0000 € / 0,5 kB - 0,00 €"));
        QCOMPARE(rig.display.ticks.last().toolTip,
                 QStringLiteral("Aktuell: 0,00 MB / 0,00 € - Heute : 0,00 MB / 0,00 € "));
        QCOMPARE(rig.display.ticks.last().conVolRX, qint64(500));

        rig.state.timeSyncStarted = false;  // released after a failed attempt
        rig.settings.set(Key::Titlebar, QStringLiteral("0"));
        rig.tick(5000, 0);
        QCOMPARE(syncs(), 2);
        QVERIFY(rig.display.ticks.last().titleText.isEmpty());
        rig.state.timeSyncStarted = false;
        rig.state.timeSyncDone = true;
        rig.tick(5500, 0);
        QCOMPARE(syncs(), 2);
    }

    // Ticks keep running while a box is open. Inside the tick they must not
    // see the connection half-ended; during the warning they see the new one.
    void ticksWhileABoxIsOpen()
    {
        Rig rig;
        rig.start();
        rig.tick(30000, 0);
        rig.log.CloseLogDatabase();
        int nested = 0;
        rig.boxes.during = [&](const QString&) {
            ++nested;
            rig.counters(400, 0);
            rig.meter.MeterTick();
        };
        rig.tick(100, 0);
        rig.boxes.during = nullptr;

        QCOMPARE(nested, 2);  // the failed recording, then the warning
        QCOMPARE(rig.warnings(), 1);
        QCOMPARE(rig.day.Vol, qint64(30000));
        QCOMPARE(rig.state.conVolRX, qint64(400));
    }
};

QTEST_GUILESS_MAIN(TstMeterTick)
#include "tst_metertick.moc"
