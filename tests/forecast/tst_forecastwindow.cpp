// The window "Prognose": the figures it shows, worked by hand, and the
// alert fields under the Options window's rules.

#include "forecast/desktop/forecastwindow.h"
#include "forecast/desktop/volumebar.h"
#include "forecast/forecastcore.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/fakeclock.h"
#include "support/scriptedmessageboxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The forecast core is fed bytes and the window shows MB, so 2400 MiB appear as 2400,00 MB.
constexpr qint64 MiB = 1024 * 1024;
}

// Each test starts from the same state: init() builds the key store, core and window afresh around
// a clock fixed at 25.12.2026 00:00, ten days into the period that begins on the 15th.
class TstForecastWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Registry> m_registry;
    // Records each message box the window would show instead of showing it, so tests can count and
    // read them; init() clears it.
    ScriptedMessageBoxes m_boxes;
    std::unique_ptr<AppRegistry> m_app;
    Settings m_settings;
    // The clock only moves when a test moves it, so the rate and the days left stay as worked by
    // hand.
    FakeClock m_clock{QDateTime(QDate(2026, 12, 25), QTime(0, 0))};
    std::unique_ptr<ForecastCore> m_core;
    std::unique_ptr<ForecastWindow> m_window;

    QString label(const char* name) { return m_window->findChild<QLabel*>(QLatin1String(name))->text(); }
    QLineEdit* field(const char* name) { return m_window->findChild<QLineEdit*>(QLatin1String(name)); }

    // Clears the field and types as a user would, so each key passes the field's typing filter;
    // then Tab takes the focus away, and that is when the field checks its whole entry and stores
    // or refuses it.
    void typeAndLeave(const char* name, const QString& keys)
    {
        QLineEdit* f = field(name);
        f->setFocus(Qt::MouseFocusReason);
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        QTest::keyClicks(f, keys);
        QTest::keyClick(f, Qt::Key_Tab);
    }

    // Reads the raw text from the key store; a value never written reads as an empty string.
    QString stored(const char* name) { return m_app->ReadAppText(QLatin1String(name)).value_or(QString()); }

private slots:
    void init()
    {
        // m_dir lives as long as the test object, so the key store persists across tests; the key
        // is created only when missing, and the alert values are deleted so each test begins with
        // the defaults, such as thresholds 80;90;100.
        m_registry = std::make_unique<Registry>(m_dir.path());
        if (!m_registry->RegKeyExists(RegRoot::HKEY_LOCAL_MACHINE, programKey()))
            QVERIFY(m_registry->CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
        m_app = std::make_unique<AppRegistry>(*m_registry, m_boxes);
        for (const char* name : {"Warnungen", "WarnProzent", "Budget", "WarnGemeldet", "Abgleich"})
            m_registry->DeleteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QLatin1String(name));
        m_boxes.clear();
        m_settings = Settings{};
        InitApp(m_settings, *m_app, m_boxes);
        m_core = std::make_unique<ForecastCore>(m_settings, *m_app, m_clock);
        m_core->load();
        // 15.12.2026–14.01.2027, ten days gone at 240 MB a day.
        m_core->tickFigures(PeriodUse{billingPeriodFor(m_clock.today(), 15), 2400 * MiB, 0.0},
                            Tariff{10.0, 5000.0, 0.01}, 0, 0);
        m_window = std::make_unique<ForecastWindow>(*m_core, m_boxes, m_clock);
        m_window->showWindow();
        // hasFocus is only true in an active window, so the test waits for activation before any
        // typing or focus check.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // Only the window is dropped here; init() replaces the core, key store and settings before the
    // next test.
    void cleanup() { m_window.reset(); }

    void figures()
    {
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Prognose"));
        QCOMPARE(label("lblZeitraum"), QStringLiteral("15.12.2026 bis 14.01.2027, noch 21 Tage"));
        // 48 % is 2400 / 5000; 2600 MB are free, and 2600 MB over the 21 days left make the 123,81
        // MB a day in lblProTag.
        QCOMPARE(label("lblVerbraucht"), QStringLiteral("Verbraucht: 2400,00 MB von 5000,00 MB (48 %)"));
        QCOMPARE(label("lblFrei"), QStringLiteral("Frei: 2600,00 MB"));
        QCOMPARE(label("lblKosten"), QStringLiteral("Kosten bisher: 10,00 €"));
        // 2400 + 21 × 240 = 7440 MB; 10,00 + 0,01 × 2440 = 34,40 €.
        QCOMPARE(label("lblPrognose"), QStringLiteral("Bei diesem Verbrauch am Ende: 7440,00 MB, 34,40 €"));
        QCOMPARE(label("lblReicht"), QStringLiteral("Freivolumen reicht voraussichtlich bis 04.01.2027."));
        QCOMPARE(label("lblProTag"), QStringLiteral("Im Freivolumen bleiben: höchstens 123,81 MB pro Tag"));
        QCOMPARE(label("lblRate"), QStringLiteral("Jetzt: 0,0 kB/s empfangen, 0,0 kB/s gesendet"));
        auto* bar = m_window->findChild<VolumeBar*>(QStringLiteral("barVolumen"));
        QCOMPARE(bar->share(), 0.48);
        QCOMPARE(bar->thresholds(), (QList<int>{80, 90, 100}));
        // With no provider figure stored, the comparison line stays hidden.
        QVERIFY(!m_window->findChild<QLabel*>(QStringLiteral("lblAbgleich"))->isVisible());

        // Two seconds of 10240 bytes received each and 1024 bytes sent: 10 and
        // 0,5 kB/s over the two seconds seen so far.
        m_clock.advanceSecs(1);
        m_core->tickFigures(m_core->use(), m_core->tariff(), 10240, 0);
        m_clock.advanceSecs(1);
        // The byte counts rise from tick to tick: 20480 bytes received in two seconds are 10240
        // bytes, 10,0 kB a second, and 1024 bytes sent are 0,5 kB a second, counting 1 kB as 1024
        // bytes.
        m_core->tickFigures(m_core->use(), m_core->tariff(), 20480, 1024);
        QCOMPARE(label("lblRate"), QStringLiteral("Jetzt: 10,0 kB/s empfangen, 0,5 kB/s gesendet"));
    }

    // With a shared log the figures are the line's, and this PC's part is named.
    void household()
    {
        QVERIFY(!m_window->findChild<QLabel*>(QStringLiteral("lblHaushalt"))->isVisible());
        // The other PCs' 3000 MB join this PC's 2400: 5400 MB, 108 % of 5000, and the window
        // counts three PCs. The 400 MB beyond the free volume cost 4,00 € on top of the 10,00 €
        // base fee.
        m_core->tickFigures(m_core->thisPc(), m_core->tariff(), 0, 0, OthersUse{2, 3000 * MiB});
        QCOMPARE(label("lblVerbraucht"), QStringLiteral("Verbraucht: 5400,00 MB von 5000,00 MB (108 %)"));
        QCOMPARE(label("lblHaushalt"),
                 QStringLiteral("Haushalt mit 3 PCs: davon dieser PC 2400,00 MB, die anderen 3000,00 MB"));
        // The line pays once for the 400 MB beyond the free volume.
        QCOMPARE(label("lblKosten"), QStringLiteral("Kosten bisher: 14,00 €"));
        // The rate stays this PC's own and says so.
        QVERIFY(label("lblRate").startsWith(QStringLiteral("Jetzt (dieser PC): ")));

        m_window->setSharedLogStatus(QStringLiteral("Gemeinsames Protokoll verbunden"));
        QCOMPARE(label("lblProtokoll"), QStringLiteral("Gemeinsames Protokoll verbunden"));
        QSignalSpy asked(m_window.get(), &ForecastWindow::sharedLogClicked);
        // The button only emits a signal; whatever is connected to it decides what happens next.
        m_window->findChild<QPushButton*>(QStringLiteral("cmdProtokoll"))->click();
        QCOMPARE(asked.count(), 1);
    }

    void alertFields()
    {
        // The filter drops what the field cannot hold; a bad list is refused
        // with a message and stays as typed, with the focus back on it.
        typeAndLeave("txtWarnProzent", QStringLiteral("90;80x"));
        QCOMPARE(field("txtWarnProzent")->text(), QStringLiteral("90;80"));
        QCOMPARE(m_boxes.shown.size(), 1);
        QVERIFY(m_boxes.shown.first().text.startsWith(QStringLiteral("Die Warnschwellen müssen")));
        QVERIFY(field("txtWarnProzent")->hasFocus());
        QCOMPARE(m_core->alertSettings().WarnProzent, QStringLiteral("80;90;100"));

        // A good list is normalised, stored as soon as the field is left, and passed on to the
        // bar's marks.
        typeAndLeave("txtWarnProzent", QStringLiteral("50;075"));
        QCOMPARE(field("txtWarnProzent")->text(), QStringLiteral("50;75"));
        QCOMPARE(stored("WarnProzent"), QStringLiteral("50;75"));
        QCOMPARE(m_window->findChild<VolumeBar*>(QStringLiteral("barVolumen"))->thresholds(), (QList<int>{50, 75}));

        typeAndLeave("txtBudget", QStringLiteral("25,5,0"));  // the second comma is dropped
        QCOMPARE(field("txtBudget")->text(), QStringLiteral("25,50"));
        QCOMPARE(stored("Budget"), QStringLiteral("25,50"));
        // Still one message, because the budget was accepted without a box.
        QCOMPARE(m_boxes.shown.size(), 1);

        // A bad value left when the window is hidden never reaches the key store.
        field("txtBudget")->setFocus(Qt::MouseFocusReason);
        // setText bypasses the typing filter; OK hides the window, and the refused 0 is replaced
        // by the stored 25,50 instead of being written.
        field("txtBudget")->setText(QStringLiteral("0"));
        m_window->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        QVERIFY(!m_window->isVisible());
        QCOMPARE(stored("Budget"), QStringLiteral("25,50"));
        QCOMPARE(field("txtBudget")->text(), QStringLiteral("25,50"));

        m_window->showWindow();
        // With its value deleted in init() the box starts checked, so one click turns warnings off
        // and stores 0 at once.
        m_window->findChild<QCheckBox*>(QStringLiteral("chkWarnungen"))->click();
        QCOMPARE(stored("Warnungen"), QStringLiteral("0"));
    }

    void providerFigure()
    {
        auto* take = m_window->findChild<QPushButton*>(QStringLiteral("cmdAbgleich"));
        // An empty provider figure is refused with a message, and nothing is stored.
        take->click();  // nothing entered
        QCOMPARE(m_boxes.shown.size(), 1);
        QVERIFY(m_boxes.shown.first().text.startsWith(QStringLiteral("Das Volumen des Anbieters")));
        QCOMPARE(stored("Abgleich"), QString());

        field("txtAnbieterMB")->setText(QStringLiteral("2500,5"));
        // The clock says 25.12., so a reading dated the 26th lies in the future and is refused.
        m_window->findChild<QDateEdit*>(QStringLiteral("dtpAbgelesen"))->setDate(QDate(2026, 12, 26));  // tomorrow
        take->click();
        QCOMPARE(m_boxes.shown.size(), 2);
        QVERIFY(m_boxes.shown.last().text.startsWith(QStringLiteral("Das Ablesedatum")));

        m_window->findChild<QDateEdit*>(QStringLiteral("dtpAbgelesen"))->setDate(QDate(2026, 12, 24));
        take->click();
        QCOMPARE(m_boxes.shown.size(), 2);
        QVERIFY(m_window->findChild<QLabel*>(QStringLiteral("lblAbgleich"))->isVisible());
        // 2500,50 MB from the provider against 2400,00 MB logged gives the +100,50 MB correction,
        // and the used volume becomes the provider's: 2500,5 / 5000 is 50,01 %, shown as 50 %.
        QCOMPARE(label("lblAbgleich"),
                 QStringLiteral("davon Abgleich mit dem Anbieter: +100,50 MB (2500,50 MB laut Anbieter am 24.12.2026)"));
        QCOMPARE(label("lblVerbraucht"), QStringLiteral("Verbraucht: 2500,50 MB von 5000,00 MB (50 %)"));

        m_window->findChild<QPushButton*>(QStringLiteral("cmdAbgleichLoeschen"))->click();
        // Deleting the correction brings back the logged 2400,00 MB and hides the line again.
        QCOMPARE(label("lblVerbraucht"), QStringLiteral("Verbraucht: 2400,00 MB von 5000,00 MB (48 %)"));
        QVERIFY(!m_window->findChild<QLabel*>(QStringLiteral("lblAbgleich"))->isVisible());
    }
};

// QTEST_MAIN sets up a QApplication here, which the widgets need.
QTEST_MAIN(TstForecastWindow)
#include "tst_forecastwindow.moc"
