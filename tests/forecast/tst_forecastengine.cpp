// The forecast inside the running engine: fed by the tick's own figures,
// from start-up across a restart into the next billing period, with the key
// store and the log on disk.

#include "forecast/notifier.h"
#include "settings/registry.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/testenv.h"

#include <QTest>

namespace {

constexpr qint64 MiB = 1024 * 1024;

class RecordingNotifier final : public Notifier
{
public:
    void notify(const Notice& notice) override { notices << notice; }
    QList<Notice> notices;
};

} // namespace

class TstForecastEngine : public QObject
{
    Q_OBJECT

private slots:
    // FreiVol 100 MB, 0,01 € a MB beyond, billing day 15, a budget of 0,50 €.
    // The adapter has counted 500 MB before the start: that is no traffic of
    // the period, and the start-up fires nothing.
    void alertsFromTheTick()
    {
        TestEnv env;
        {
            Registry reg(AppPaths::fromEnvironment().registryFolder());
            QVERIFY(reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
            const std::pair<const char*, const char*> values[] = {
                {"FreiVol", "100"}, {"PreisMB", "0,010"}, {"AbTag", "15."}, {"Budget", "0,50"}};
            for (const auto& [name, text] : values)
                QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QLatin1String(name),
                                          RegValue::fromText(QLatin1String(text))));
        }
        FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(0, 30)));
        RecordingNotifier notifier;
        QStringList fired;
        auto watch = [&](EngineDesk& d) {
            d.core->forecast().setNotifier(&notifier);
            QObject::connect(&d.core->forecast(), &ForecastCore::alerted, d.core.get(),
                             [&](const QList<Alert>& alerts, const Notice&) {
                                 for (const Alert& a : alerts)
                                     fired << (a.kind == Alert::Kind::Budget ? QStringLiteral("Budget")
                                                                             : QString::number(a.percent));
                             });
        };
        {
            EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"), 500 * MiB, 0)}, MessageBoxes::Answer::Yes);
            watch(d);
            QVERIFY(d.core->startUp(QString()));
            d.traffic(0, 0);  // the start-up's absolute counters fall back once
            QVERIFY(fired.isEmpty());
            QCOMPARE(d.core->forecast().use().vol, 0);

            clock.advanceSecs(3600);
            d.traffic(79 * MiB, MiB);  // 80 MB: 80 %
            QCOMPARE(fired, QStringList{QStringLiteral("80")});
            clock.advanceSecs(60);
            d.traffic(5 * MiB, 0);  // 85 MB
            QCOMPARE(fired.size(), 1);
            d.lineDrop();  // logged; the period's totals carry it on
            clock.advanceSecs(60);
            d.traffic(10 * MiB, 0);  // 95 MB: 90 %
            QCOMPARE(fired, (QStringList{QStringLiteral("80"), QStringLiteral("90")}));
            // The notice speaks of the period's figures, not of the connection's.
            QVERIFY(notifier.notices.last().body.startsWith(
                QStringLiteral("90 % des Freivolumens verbraucht: 95,00 MB von 100,00 MB.")));
            d.core->shutDown();
        }
        {
            // A restart in the same period: what fired stays fired.
            EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"), 0, 0)}, MessageBoxes::Answer::Yes);
            watch(d);
            QVERIFY(d.core->startUp(QString()));
            QCOMPARE(d.core->forecast().use().vol, 95 * MiB);
            clock.advanceSecs(60);
            d.traffic(MiB, 0);
            QCOMPARE(fired.size(), 2);
            clock.advanceSecs(60);
            d.traffic(59 * MiB, 0);  // 155 MB: 100 % and 55 MB at 0,01 €
            QCOMPARE(fired, (QStringList{QStringLiteral("80"), QStringLiteral("90"), QStringLiteral("100"),
                                         QStringLiteral("Budget")}));
            QVERIFY(notifier.notices.last().critical);

            // The next period, 15.01.2027: the running connection is split at
            // midnight and the alerts are armed again.
            clock.set(QDateTime(QDate(2027, 1, 15), QTime(0, 0, 5)));
            d.traffic(2 * MiB, 0);
            QCOMPARE(d.core->forecast().use().period.periodStart, QDate(2027, 1, 15));
            QCOMPARE(fired.size(), 4);
            clock.advanceSecs(60);
            d.traffic(80 * MiB, 0);
            QCOMPARE(fired.last(), QStringLiteral("80"));
            QCOMPARE(fired.size(), 5);
            d.core->shutDown();
        }
    }
};

QTEST_GUILESS_MAIN(TstForecastEngine)
#include "tst_forecastengine.moc"
