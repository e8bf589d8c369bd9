// A scripted clock drives whole billing periods through the forecast's
// engine on a real key store: the thresholds, the budget and the forecast
// fire once each and in order, not again after a restart, again in the next
// period; the provider's figure moves the figures and the alerts.

#include "forecast/forecastcore.h"
#include "forecast/notifier.h"
#include "log/totals.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/fakeclock.h"
#include "support/scriptedmessageboxes.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Records what it is asked to show.
class RecordingNotifier final : public Notifier
{
public:
    void notify(const Notice& notice) override { notices << notice; }
    QList<Notice> notices;
};

QString alertName(const Alert& a)
{
    switch (a.kind) {
    case Alert::Kind::Threshold:
        return QString::number(a.percent);
    case Alert::Kind::Budget:
        return QStringLiteral("Budget");
    case Alert::Kind::Forecast:
        return QStringLiteral("Prognose");
    }
    return {};
}

// The tariff of these runs: 10240 MB free, 0,01 € a MB beyond, no base fee.
const Tariff tariff{0.0, 10240.0, 0.01};

double costsOf(qint64 volMB)
{
    return 0.01 * double(std::max<qint64>(0, volMB - 10240));
}

} // namespace

class TstAlerts : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Registry> m_registry;
    ScriptedMessageBoxes m_boxes;
    std::unique_ptr<AppRegistry> m_app;
    Settings m_settings;
    FakeClock m_clock;
    RecordingNotifier m_notifier;
    std::unique_ptr<ForecastCore> m_core;
    QStringList m_fired;  // "date: what", in the order they fired

    QString stored(const QString& name)
    {
        return m_app->ReadAppText(name).value_or(QStringLiteral("<missing>"));
    }

    // A program start: the settings loaded anew, a new engine on the same key store.
    void start()
    {
        m_settings = Settings{};
        InitApp(m_settings, *m_app, m_boxes);
        m_core = std::make_unique<ForecastCore>(m_settings, *m_app, m_clock);
        m_core->setNotifier(&m_notifier);
        m_core->load();
        connect(m_core.get(), &ForecastCore::alerted, this, [this](const QList<Alert>& alerts, const Notice&) {
            for (const Alert& a : alerts)
                m_fired << m_clock.today().toString(QStringLiteral("dd.MM.")) + QStringLiteral(": ") + alertName(a);
        });
    }

    // A display step at `when` with the period's volume so far.
    void tick(const QDateTime& when, int billingDay, qint64 volMB, qint64 conMB = 0)
    {
        m_clock.set(when);
        const PeriodUse use{billingPeriodFor(when.date(), billingDay), volMB * MiB, costsOf(volMB)};
        m_core->tickFigures(use, tariff, conMB * MiB, 0);
    }

    void setAlerts(const QString& prozent, const QString& budget, const QString& on = QStringLiteral("1"))
    {
        m_core->setAlertSettings(AlertSettings{on, prozent, budget});
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        m_registry = std::make_unique<Registry>(m_dir.path());
        // The start-up creates the program key before anything is stored in it.
        QVERIFY(m_registry->CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
        m_app = std::make_unique<AppRegistry>(*m_registry, m_boxes);
        m_notifier.notices.clear();
        m_fired.clear();
        start();
    }

    void defaultsWritten()
    {
        QCOMPARE(stored(QStringLiteral("Warnungen")), QStringLiteral("1"));
        QCOMPARE(stored(QStringLiteral("WarnProzent")), QStringLiteral("80;90;100"));
        QCOMPARE(stored(QStringLiteral("Budget")), QString());
        QCOMPARE(stored(QStringLiteral("WarnGemeldet")), QString());
        QCOMPARE(stored(QStringLiteral("Abgleich")), QString());
        // A value that breaks its rules counts as the default and stays as the user left it.
        m_app->SaveAppValue(QStringLiteral("WarnProzent"), QStringLiteral("90;80"));
        m_app->SaveAppValue(QStringLiteral("Budget"), QStringLiteral("viel"));
        start();
        QCOMPARE(m_core->alertSettings().thresholds(), (QList<int>{80, 90, 100}));
        QVERIFY(!m_core->alertSettings().budget());
        QCOMPARE(stored(QStringLiteral("WarnProzent")), QStringLiteral("90;80"));
        QVERIFY(m_boxes.shown.isEmpty());

        // No volume thresholds at all is a choice of its own that a restart keeps.
        setAlerts(QString(), QString());
        start();
        QCOMPARE(m_core->alertSettings().thresholds(), QList<int>{});
        QCOMPARE(stored(QStringLiteral("WarnProzent")), QString());
    }

    // Period 15.12.2026–14.01.2027 at a steady 400 MB a day, looked at every
    // day at noon (day k: 400 × (k + ½) MB). 80 % = 8192 MB is passed on day 20
    // (8200 MB, 04.01.), 90 % = 9216 MB on day 23 (9400 MB, 07.01.), 100 % on
    // day 26 (10600 MB, 10.01.); the budget of 15,00 € needs 11740 MB, day 29
    // (11800 MB, 15,60 €, 13.01.). The forecast (10240 / 400 = 25,6 days: on
    // 09.01.) fires once a whole day has passed: day 1, 16.12. A restart after
    // 07.01. repeats nothing. The next period arms them all again.
    void wholePeriod()
    {
        setAlerts(QStringLiteral("80;90;100"), QStringLiteral("15,00"));
        const QDate first(2026, 12, 15);
        for (int k = 0; k <= 30; ++k) {
            tick(QDateTime(first.addDays(k), QTime(12, 0)), 15, 400 * k + 200);
            if (k == 23)
                start();  // a restart
        }
        QCOMPARE(m_fired, (QStringList{QStringLiteral("16.12.: Prognose"), QStringLiteral("04.01.: 80"),
                                       QStringLiteral("07.01.: 90"), QStringLiteral("10.01.: 100"),
                                       QStringLiteral("13.01.: Budget")}));
        QCOMPARE(stored(QStringLiteral("WarnGemeldet")), QStringLiteral("15.12.2026;80;90;100;Budget;Prognose"));

        QCOMPARE(m_notifier.notices.size(), 5);
        const Notice& eighty = m_notifier.notices.at(1);
        QCOMPARE(eighty.summary, QStringLiteral("Freivolumen zu 80 % verbraucht"));
        // At the end 12400 MB: 0,01 € × 2160 MB.
        QCOMPARE(eighty.body, QStringLiteral("80 % des Freivolumens verbraucht: 8200,00 MB von 10240,00 MB. Bei "
                                             "diesem "
                                             "Verbrauch ist es am 09.01. aufgebraucht; bis zum Ende des Zeitraums "
                                             "voraussichtlich 21,60 €."));
        QVERIFY(!eighty.critical);
        const Notice& full = m_notifier.notices.at(3);
        QCOMPARE(full.summary, QStringLiteral("Freivolumen aufgebraucht"));
        QCOMPARE(full.body, QStringLiteral("100 % des Freivolumens verbraucht: 10600,00 MB von 10240,00 MB. "
                                           "Jedes "
                                           "weitere MB kostet 0,01 €; bis zum Ende des Zeitraums voraussichtlich "
                                           "21,60 €."));
        QVERIFY(full.critical);
        const Notice& budget = m_notifier.notices.at(4);
        QCOMPARE(budget.body, QStringLiteral("Kosten in diesem Zeitraum: 15,60 € bei einem Budget von 15,00 €; bis "
                                             "zum Ende des Zeitraums (14.01.) voraussichtlich 21,60 €."));
        QVERIFY(budget.critical);
        // Day 1: 600 MB over 1,5 days; 9640 MB left over 30 days.
        QCOMPARE(m_notifier.notices.at(0).body,
                 QStringLiteral("Bei diesem Verbrauch ist das Freivolumen am 09.01. aufgebraucht (Zeitraum bis "
                                "14.01.). Bisher 600,00 MB von 10240,00 MB; um im Freivolumen zu bleiben, "
                                "höchstens 321,33 MB pro Tag. Sonst voraussichtlich 21,60 €."));

        // The next period, 15.01.–14.02.2027, at 4000 MB a day: the forecast
        // fires on its second day, 80 % and 90 % together on its third (10000 MB),
        // and the one notice speaks of the graver.
        m_notifier.notices.clear();
        m_fired.clear();
        start();
        for (int k = 0; k <= 2; ++k)
            tick(QDateTime(QDate(2027, 1, 15).addDays(k), QTime(12, 0)), 15, 4000 * k + 2000);
        QCOMPARE(m_fired, (QStringList{QStringLiteral("16.01.: Prognose"), QStringLiteral("17.01.: 80"),
                                       QStringLiteral("17.01.: 90")}));
        QCOMPARE(m_notifier.notices.size(), 2);
        QCOMPARE(m_notifier.notices.at(1).summary, QStringLiteral("Freivolumen zu 90 % verbraucht"));
        QCOMPARE(stored(QStringLiteral("WarnGemeldet")), QStringLiteral("15.01.2027;80;90;Prognose"));
    }

    // Billing day 31: the period 31.01.–27.02.2027 ends, the next begins on
    // 28.02. The running connection is split at midnight by the tick: the new
    // period's figures start with the part after it. What fired and the
    // correction belong to the old period and go with it.
    void billingDay31AcrossTheBoundary()
    {
        tick(QDateTime(QDate(2027, 1, 31), QTime(10, 0)), 31, 100, 100);
        QCOMPARE(m_core->enterProviderFigure(QStringLiteral("200"), QDate(2027, 1, 31)), QString());
        QVERIFY(stored(QStringLiteral("Abgleich")).startsWith(QStringLiteral("31.01.2027;104857600;")));
        tick(QDateTime(QDate(2027, 2, 27), QTime(23, 59, 59)), 31, 9116, 3000);  // + 100 MB correction: 9216 = 90 %
        QCOMPARE(m_fired, (QStringList{QStringLiteral("27.02.: 80"), QStringLiteral("27.02.: 90")}));
        QCOMPARE(m_core->forecast().usedMB, 9216.0);

        tick(QDateTime(QDate(2027, 2, 28), QTime(0, 0, 1)), 31, 3, 3);
        QCOMPARE(stored(QStringLiteral("WarnGemeldet")), QStringLiteral("28.02.2027"));
        QCOMPARE(stored(QStringLiteral("Abgleich")), QString());
        QVERIFY(!m_core->correction().isSet());
        const Forecast f = m_core->forecast();
        QCOMPARE(f.usedMB, 3.0);
        QCOMPARE(f.daysLeft, 31);  // 28.02.–30.03.
        // One second into the period counts as an hour: 3 MB an hour.
        QVERIFY(f.freeVolume == Forecast::FreeVolume::Lasts);
        QCOMPARE(m_fired.size(), 2);

        // After a restart in the new period the old state is not read back.
        start();
        tick(QDateTime(QDate(2027, 3, 20), QTime(12, 0)), 31, 8200);
        // 8200 MB in 20,5 days: the forecast too (400 MB a day run out after 25,6 of 31 days).
        QCOMPARE(m_fired.mid(2), (QStringList{QStringLiteral("20.03.: 80"), QStringLiteral("20.03.: Prognose")}));
    }

    // The provider counts more than Pegelwart: the difference at entry is the
    // period's correction, moves the figures and fires what it reaches.
    void providerCorrection()
    {
        tick(QDateTime(QDate(2026, 12, 15), QTime(12, 0)), 15, 7000);
        QVERIFY(m_fired.isEmpty());
        // Bad entries: a message, nothing changed.
        QVERIFY(!m_core->enterProviderFigure(QStringLiteral("8,3 GB"), QDate(2026, 12, 15)).isEmpty());
        QVERIFY(!m_core->enterProviderFigure(QStringLiteral("8300"), QDate(2026, 12, 16)).isEmpty());  // tomorrow
        QVERIFY(!m_core->enterProviderFigure(QStringLiteral("8300"), QDate(2026, 12, 14)).isEmpty());  // last period
        QCOMPARE(stored(QStringLiteral("Abgleich")), QString());
        QVERIFY(m_fired.isEmpty());

        QCOMPARE(m_core->enterProviderFigure(QStringLiteral("8300"), QDate(2026, 12, 15)), QString());
        QCOMPARE(stored(QStringLiteral("Abgleich")), QStringLiteral("15.12.2026;1363148800;15.12.2026;8300;PC"));
        QCOMPARE(m_fired, QStringList{QStringLiteral("15.12.: 80")});
        QCOMPARE(m_notifier.notices.last().body.left(62),
                 QStringLiteral("80 % des Freivolumens verbraucht: 8300,00 MB von 10240,00 MB. "));
        // It stays with the figures: 100 MB more of own traffic is 8400 MB.
        tick(QDateTime(QDate(2026, 12, 15), QTime(13, 0)), 15, 7100);
        QCOMPARE(m_core->forecast().usedMB, 8400.0);
        // A restart reads it back.
        start();
        tick(QDateTime(QDate(2026, 12, 15), QTime(14, 0)), 15, 7100);
        QCOMPARE(m_core->forecast().usedMB, 8400.0);
        QCOMPARE(m_fired.size(), 1);

        m_core->clearCorrection();
        QCOMPARE(m_core->forecast().usedMB, 7100.0);
        QCOMPARE(stored(QStringLiteral("Abgleich")), QString());
    }

    // Measured against the household, the provider's figure holds the other
    // PCs' volume: after a restart, before their figures are read again, it
    // is not laid on this PC's alone, and the entry waits for them too. A
    // correction an older version stored, without its scope, holds as before.
    void correctionKeepsItsScope()
    {
        const QDateTime noon(QDate(2026, 12, 15), QTime(12, 0));
        m_clock.set(noon);
        const PeriodUse own{billingPeriodFor(noon.date(), 15), 7000 * MiB, costsOf(7000)};
        const OthersUse others{1, 1000 * MiB, 0, false};
        m_core->setHouseholdOn(true);
        m_core->tickFigures(own, tariff, 0, 0);
        QVERIFY(m_core->householdPending());
        QCOMPARE(m_core->enterProviderFigure(QStringLiteral("8300"), QDate(2026, 12, 15)),
                 QStringLiteral("Der Abgleich ist erst möglich, wenn die Zahlen der anderen PCs vorliegen !"));
        m_core->tickFigures(own, tariff, 0, 0, others);
        QCOMPARE(m_core->enterProviderFigure(QStringLiteral("8300"), QDate(2026, 12, 15)), QString());
        QCOMPARE(stored(QStringLiteral("Abgleich")), QStringLiteral("15.12.2026;314572800;15.12.2026;8300;Haushalt"));
        QCOMPARE(m_core->forecast().usedMB, 8300.0);

        start();
        m_core->setHouseholdOn(true);
        m_core->tickFigures(own, tariff, 0, 0);
        QVERIFY(!m_core->correctionApplies());
        QCOMPARE(m_core->forecast().usedMB, 7000.0);
        m_core->tickFigures(own, tariff, 0, 0, others);
        QVERIFY(m_core->correctionApplies());
        QCOMPARE(m_core->forecast().usedMB, 8300.0);

        // Measured on this PC alone (no shared log), it does not hold for the household.
        m_core->clearCorrection();
        m_core->setHouseholdOn(false);
        m_core->tickFigures(own, tariff, 0, 0);
        QCOMPARE(m_core->enterProviderFigure(QStringLiteral("7100"), QDate(2026, 12, 15)), QString());
        QCOMPARE(stored(QStringLiteral("Abgleich")), QStringLiteral("15.12.2026;104857600;15.12.2026;7100;PC"));
        m_core->tickFigures(own, tariff, 0, 0, others);
        QCOMPARE(m_core->forecast().usedMB, 8000.0);

        // An older version's text.
        m_app->SaveAppValue(QStringLiteral("Abgleich"), QStringLiteral("15.12.2026;104857600;15.12.2026;7100"));
        start();
        m_core->tickFigures(own, tariff, 0, 0);
        QCOMPARE(m_core->forecast().usedMB, 7100.0);
        m_core->tickFigures(own, tariff, 0, 0, others);
        QCOMPARE(m_core->forecast().usedMB, 8100.0);
    }

    // Off means off; without free volume only the budget warns.
    void offAndNoFreeVolume()
    {
        setAlerts(QStringLiteral("80;90;100"), QStringLiteral("1,00"), QStringLiteral("0"));
        tick(QDateTime(QDate(2026, 12, 20), QTime(12, 0)), 15, 20000);
        QVERIFY(m_fired.isEmpty());
        QCOMPARE(stored(QStringLiteral("Warnungen")), QStringLiteral("0"));

        setAlerts(QStringLiteral("80;90;100"), QStringLiteral("1,00"));
        QCOMPARE(m_fired, (QStringList{QStringLiteral("20.12.: 80"), QStringLiteral("20.12.: 90"),
                                       QStringLiteral("20.12.: 100"), QStringLiteral("20.12.: Budget")}));
        QCOMPARE(m_notifier.notices.size(), 1);
        QCOMPARE(m_notifier.notices.last().summary, QStringLiteral("Freivolumen aufgebraucht"));

        // FreiVol 0: every MB charged; the budget of 50,00 € is passed at 5000 MB.
        init();
        setAlerts(QStringLiteral("80;90;100"), QStringLiteral("50,00"));
        const Tariff none{0.0, 0.0, 0.01};
        const BillingPeriod p = billingPeriodFor(QDate(2026, 12, 20), 15);
        m_clock.set(QDateTime(QDate(2026, 12, 20), QTime(12, 0)));
        m_core->tickFigures(PeriodUse{p, 4000 * MiB, 40.0}, none, 0, 0);
        QVERIFY(m_fired.isEmpty());
        m_core->tickFigures(PeriodUse{p, 5001 * MiB, 50.01}, none, 0, 0);
        QCOMPARE(m_fired, QStringList{QStringLiteral("20.12.: Budget")});
    }

    // The forecast's summary says what its body says: running out on the
    // period's last day is not running out before the period's end.
    void forecastSummaryAgreesWithItsDay_data()
    {
        QTest::addColumn<QDateTime>("runOut");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("day");
        QTest::newRow("days before the end") << QDateTime(QDate(2027, 1, 9), QTime(6, 0))
                                             << QStringLiteral("Freivolumen reicht nicht bis zum Zeitraumende")
                                             << QStringLiteral("09.01.");
        QTest::newRow("on the last day") << QDateTime(QDate(2027, 1, 14), QTime(18, 0))
                                         << QStringLiteral("Freivolumen am letzten Tag des Zeitraums aufgebraucht")
                                         << QStringLiteral("14.01.");
    }
    void forecastSummaryAgreesWithItsDay()
    {
        QFETCH(QDateTime, runOut);
        Forecast f;
        f.usedMB = 600.0;
        f.freeVolume = Forecast::FreeVolume::RunsOut;
        f.runOutMs = runOut.toMSecsSinceEpoch();
        f.perDayLeftMB = 321.0;
        const Notice n = NoticeFor({Alert{Alert::Kind::Forecast, 0}}, f, tariff, AlertSettings{},
                                   billingPeriodFor(QDate(2026, 12, 16), 15));
        QTEST(n.summary, "summary");
        QFETCH(QString, day);
        QVERIFY2(n.body.startsWith(QStringLiteral("Bei diesem Verbrauch ist das Freivolumen am %1 aufgebraucht "
                                                  "(Zeitraum bis 14.01.).").arg(day)),
                 qPrintable(n.body));
    }
};

QTEST_GUILESS_MAIN(TstAlerts)
#include "tst_alerts.moc"
