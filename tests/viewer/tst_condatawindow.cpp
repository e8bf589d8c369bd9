// The viewer window on a real log under the offscreen platform.

#include "common/desktop/readable.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/settings.h"
#include "support/rawlog.h"
#include "support/fakeclock.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "viewer/desktop/condatawindow.h"
#include "viewer/desktop/userperioddialog.h"

#include <QAbstractAxis>
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// Bytes in one MB as the panels count them: 2 * MB of TX in today's rows shows as "TX: 2,0 MB".
constexpr qint64 MB = 1024 * 1024;
// The fake clock stands at noon on this day, so every period chosen in these tests (today,
// yesterday, billing period, month, year) is reckoned from it.
const QDate kToday(2004, 3, 5);

// Members are built in the order they are declared, and the window comes last because it takes
// references to the log, boxes, clock and settings above it; moving it up would hand it objects
// not yet constructed.
struct Rig
{
    TestEnv env;
    ScriptedMessageBoxes boxes;
    // Panels 9 and 10 read this clock: "05.03.2004" and "12:00:00" in opensOnStoredPeriod.
    FakeClock clock{QDateTime(kToday, QTime(12, 0, 0))};
    LogDatabase log{boxes};
    Settings settings;
    ConDataWindow window{log, boxes, clock, settings};

    // The settings are written before any showViewer call, so each test opens on period index 0
    // with stacking off and billing day "15.", unless it overwrites them first. Without a log,
    // panel 1 reports that the log database is not open (see badInput).
    explicit Rig(bool withLog = true)
    {
        // The window gets the figures of a tick with no running volume before anything else, so
        // later sums add zero for the running connection until a test calls running() itself.
        running(0, 0);
        settings.set(Key::AbTag, QStringLiteral("15."));
        settings.set(Key::cbxZeit, QStringLiteral("0"));
        settings.set(Key::Stacking, QStringLiteral("0"));
        if (!withLog)
            return;
        // One Yes is queued before the log is opened, to answer a message box that opening may
        // show; without it the scripted boxes would have no answer to give.
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        log.OpenLogDatabase(AppPaths::fromEnvironment().appPath(), QStringLiteral("icdb.mdb"));
        // Today: two rows, TX 1 + 1 = 2 MB, RX 1 + 2 = 3 MB, 1800 + 1800 s = 1,0 h, 0.5 + 0.5 =
        // 1,00 €. Yesterday: one row of 5 MB each way and 3600 s. These are the sums
        // opensOnStoredPeriod expects.
        add(kToday, 1 * MB, 1 * MB, 1800);
        add(kToday, 1 * MB, 2 * MB, 1800);
        add(kToday.addDays(-1), 5 * MB, 5 * MB, 3600);
    }
    void add(const QDate& day, qint64 tx, qint64 rx, qint64 dauer)
    {
        ConnectionRecord r;
        r.Datum = day;
        r.Dauer = dauer;
        r.VolumenTX = tx;
        r.VolumenRX = rx;
        // The row's volume is the sum of both directions and its cost is always 0.5, whatever the
        // volumes.
        r.Volumen = tx + rx;
        r.Kosten = 0.5;
        log.appendRow(r);
    }
    // findChild gives nullptr when no child of that type carries the name; the tests dereference
    // the result without checking, so a renamed widget shows up as a crash.
    template <typename T> T* find(const char* name) { return window.findChild<T*>(QString::fromLatin1(name)); }
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so
    // the signal is emitted by hand to run the window's handler as a click in the list would.
    void choose(int index)
    {
        auto* combo = find<QComboBox>("cbxZeitraum");
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // The display step of a tick: the running connection in the billing period from 15.02.2004.
    void running(qint64 rx, qint64 tx)
    {
        // Parameters come as rx, then tx: running(3 * MB, 1 * MB) adds 1 MB sent and 3 MB received
        // to the logged sums of any period that includes today.
        TickFigures f;
        f.conVolRX = rx;
        f.conVolTX = tx;
        f.periodStart = QDate(2004, 2, 15);
        f.periodEnd = QDate(2004, 3, 14);
        window.showFigures(f);
    }
};

// The server of a household, answering when the test says so.
struct ScriptedHouseholdRows final : HouseholdRowsReader
{
    // The range of every read, in the order the window asked for it, so a test can check what was
    // requested before any answer.
    QList<DateRange> asked;
    // Callbacks waiting for their answer; nothing is delivered until answer() is called, which
    // lets a test answer out of turn or after a newer question.
    QList<std::function<void(const HouseholdRows&)>> pending;
    // The int argument is ignored, and done is kept, not called, so the window stays in its
    // waiting state after read() returns.
    void read(const QDate& from, const QDate& to, int, std::function<void(const HouseholdRows&)> done) override
    {
        asked << DateRange{from, to};
        pending << std::move(done);
    }
    // Answers the oldest question.
    void answer(const HouseholdRows& rows) { pending.takeFirst()(rows); }
};

// Where a label draws its text, in the window's coordinates, by the
// program's own font metrics and the label's alignment.
QRect textRect(const QLabel* label, const QWidget* window)
{
    // Width comes from the text as Readable::shownText renders it, not from the raw label text,
    // and height from one line, as wrapped labels are skipped by the caller.
    const QFontMetrics fm(label->font());
    const QSize size(fm.horizontalAdvance(Readable::shownText(label->text())), fm.height());
    // alignedRect places the text's size inside the contents rectangle: a right-aligned label 100
    // px wide with 60 px of text gets a rectangle starting 40 px in.
    const QRect inLabel =
        QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, label->contentsRect());
    // Mapping into the window's coordinates lets rectangles of labels in different parent widgets
    // be compared with each other.
    return QRect(label->mapTo(window, inLabel.topLeft()), inLabel.size());
}

// Labels shown whose text is wider than the label, and shown texts that run
// into each other or into a drop-down list.
QStringList textCollisions(const QWidget* window)
{
    QStringList found;
    QList<std::pair<QString, QRect>> placed;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // Hidden, empty and word-wrapped labels are left out; a wrapped text spans several lines,
        // which the one-line rectangle cannot measure.
        if (!label->isVisibleTo(window) || label->text().isEmpty() || label->wordWrap())
            continue;
        const QRect text = textRect(label, window);
        // A text wider than its label's contents is reported, but its rectangle is still placed
        // below so that it is also checked against its neighbours.
        if (text.width() > label->contentsRect().width())
            found << QStringLiteral("%1 needs %2 px, has %3").arg(label->objectName()).arg(text.width())
                         .arg(label->contentsRect().width());
        // The entry's name carries the object name and the text, so a failure message says which
        // texts ran into each other.
        placed.append({QStringLiteral("%1 \"%2\"").arg(label->objectName(), label->text()), text});
    }
    // Drop-down lists are taken as their whole widget rectangle, not their text, since their text
    // is not measured here.
    for (const QComboBox* combo : window->findChildren<QComboBox*>()) {
        if (combo->isVisibleTo(window))
            placed.append({combo->objectName(), QRect(combo->mapTo(window, QPoint()), combo->size())});
    }
    // Each pair is tested once, j starting after i: with 5 placed items that is 10 checks. Label
    // against label, label against list and list against list are all covered.
    for (qsizetype i = 0; i < placed.size(); ++i) {
        for (qsizetype j = i + 1; j < placed.size(); ++j) {
            if (placed[i].second.intersects(placed[j].second))
                found << QStringLiteral("%1 runs into %2").arg(placed[i].first, placed[j].first);
        }
    }
    return found;
}

// Twelve values per server row; the PC name comes from UTF-8 so that umlauts such as "Küche"
// survive, the volume is tx + rx (MB and 3 * MB give "Vol: 4,0 MB"), and the last value is left
// null.
QVariantList serverRow(const char* pc, const char* datum, const char* beginn, qint64 tx, qint64 rx, const char* kosten)
{
    return {QString::fromUtf8(pc), QStringLiteral("1"), QLatin1String(datum), QLatin1String(beginn), QLatin1String(beginn),
            QStringLiteral("600"), QString::number(tx), QString::number(rx), QString::number(tx + rx),
            QStringLiteral("0.01"), QLatin1String(kosten), QVariant()};
}

} // namespace

// Each slot builds its own Rig, so no test shares a window, log or settings object with another.
class TstConDataWindow : public QObject
{
    Q_OBJECT

private slots:
    // With a shared log the viewer offers every PC's rows, read from the
    // server: a column for the PC, the status bar's sums over them, the
    // chart from them; an answer that comes too late is dropped, a failure told.
    void allPcs()
    {
        Rig rig;
        ScriptedHouseholdRows server;
        rig.window.showViewer();
        auto* pcs = rig.find<QComboBox>("cbxPCs");
        // The PC choice stays hidden while no household reader is set, even with the viewer shown.
        QVERIFY(!pcs->isVisible());
        rig.window.setHouseholdReader(&server);
        QVERIFY(pcs->isVisible());
        QCOMPARE(pcs->itemText(0), QStringLiteral("dieser PC"));
        const int designLabel = rig.find<QLabel>("lblVerbindungen")->geometry().left();
        // The PC list must end left of where the "Verbindungen" label starts, so the two never
        // overlap.
        QVERIFY(pcs->geometry().right() < designLabel);

        pcs->setCurrentIndex(1);
        emit pcs->activated(1);
        // The first question is for the stored period, index 0, which is today only.
        QCOMPARE(server.asked, (QList<DateRange>{{kToday, kToday}}));
        rig.choose(Gestern); // asked again before the first answer came
        QCOMPARE(server.asked.size(), 2);
        // This answer belongs to the first, superseded question; the window drops it and panel 1
        // still shows the waiting text.
        server.answer(HouseholdRows{true, {}, {serverRow("Spät", "2004-03-05", "08:00:00", MB, MB, "0")}, false});
        QCOMPARE(rig.window.panelText(1), QStringLiteral("Please wait..."));
        // The answer to the newest question, yesterday's: it fills the grid with a PC column in
        // front, 12 columns in all, the date in column 2.
        server.answer(HouseholdRows{true, {}, {serverRow("Küche", "2004-03-04", "08:00:00", MB, 3 * MB, "0.5")}, false});
        auto* grid = rig.find<QTableView>("grdConData");
        QCOMPARE(grid->model()->columnCount(), 12);
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("PC"));
        QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QStringLiteral("Küche"));
        QCOMPARE(grid->model()->data(grid->model()->index(0, 2)).toString(), QStringLiteral("04.03.2004"));
        QCOMPARE(rig.window.panelText(2), QStringLiteral("Verb.: 1 "));
        QCOMPARE(rig.window.panelText(6), QStringLiteral("Vol: 4,0 MB "));

        rig.choose(0); // today: two PCs' rows, sorted by the header like the design's grid
        // The trailing true makes panel 1 begin with "Die ersten ", as checked below; the rows'
        // prices 0.25 + 0.5 give the 0,75 € of panel 7.
        server.answer(HouseholdRows{true,
                                    {},
                                    {serverRow("Küche", "2004-03-05", "08:00:00", MB, MB, "0.25"),
                                     serverRow("Arbeitszimmer", "2004-03-05", "09:00:00", 2 * MB, 2 * MB, "0.5")},
                                    true});
        QCOMPARE(rig.window.panelText(7), QStringLiteral("Preis: 0,75 € "));
        QVERIFY(rig.window.panelText(1).startsWith(QStringLiteral("Die ersten ")));
        // The first click on the PC header puts "Küche" before "Arbeitszimmer", the descending
        // order by name; the second click reverses it.
        emit grid->horizontalHeader()->sectionClicked(0);
        QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QStringLiteral("Küche"));
        emit grid->horizontalHeader()->sectionClicked(0);
        QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QStringLiteral("Arbeitszimmer"));
        rig.find<QTabWidget>("tabConData")->setCurrentIndex(1);
        // The last received figure is the two rows' 1 + 2 = 3 MB; the running connection adds
        // nothing, as the Rig left it at zero.
        QCOMPARE(rig.window.chartData().receivedMB.last(), 3.0);
        rig.find<QTabWidget>("tabConData")->setCurrentIndex(0);

        rig.choose(Gestern);
        // A failed answer carries its reason in the second field; panel 1 quotes it and the count
        // falls to zero instead of showing stale rows.
        server.answer(HouseholdRows{false, QStringLiteral("Verbindung abgelehnt"), {}, false});
        QCOMPARE(rig.window.panelText(1),
                 QStringLiteral("Die Verbindungen des Haushalts konnten nicht gelesen werden: Verbindung abgelehnt"));
        QCOMPARE(rig.window.panelText(2), QStringLiteral("Verb.: 0 "));

        // The shared log switched off: back to this PC's log.
        rig.window.setHouseholdReader(nullptr);
        QVERIFY(!pcs->isVisible());
        QCOMPARE(grid->model()->columnCount(), 11);
        QCOMPARE(rig.window.panelText(2), QStringLiteral("Verb.: 1 "));
    }

    void opensOnStoredPeriod()
    {
        Rig rig;
        rig.window.showViewer();
        QCOMPARE(rig.window.windowTitle(), QStringLiteral("Verbindungsdaten"));
        QCOMPARE(rig.find<QLabel>("lblZeitraum")->text(), QStringLiteral("05.03.2004"));
        QStringList panels;
        for (int i = 1; i <= 10; ++i)
            panels << rig.window.panelText(i);
        // Panels 2 to 7 are today's sums from the Rig's two rows; panel 8 stays empty because no
        // setPanel8 function was given.
        QCOMPARE(panels, (QStringList{QStringLiteral("Ready."), QStringLiteral("Verb.: 2 "), QStringLiteral("Zeit: 1,0 h "),
                                      QStringLiteral("TX: 2,0 MB "), QStringLiteral("RX: 3,0 MB "),
                                      QStringLiteral("Vol: 5,0 MB "), QStringLiteral("Preis: 1,00 € "), QString(),
                                      QStringLiteral("05.03.2004"), QStringLiteral("12:00:00")}));
        auto* grid = rig.find<QTableView>("grdConData");
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->model()->rowCount(), 2);
        // The current row is the last record, index 1 of two, not the first.
        QCOMPARE(grid->currentIndex().row(), 1); // on the last record
        QCOMPARE(grid->columnWidth(10), 200);
    }

    // "Exportieren…" in the grid's context menu hands on the period shown.
    void exportOffersTheShownPeriod()
    {
        Rig rig;
        rig.window.showViewer();
        // Yesterday is chosen so the exported range differs from the stored period, today, and the
        // test sees the period shown being handed on.
        rig.choose(Gestern);
        auto* grid = rig.find<QTableView>("grdConData");
        QCOMPARE(grid->contextMenuPolicy(), Qt::ActionsContextMenu);
        auto* action = grid->findChild<QAction*>(QStringLiteral("mnExport"));
        QVERIFY(action && grid->actions().contains(action));
        QCOMPARE(action->text(), QStringLiteral("Exportieren…"));
        QSignalSpy asked(&rig.window, &ConDataWindow::exportRequested);
        action->trigger();
        QCOMPARE(asked.size(), 1);
        // Both signal arguments are the same day for a one-day period: from and to are yesterday.
        QCOMPARE(asked.first().at(0).toDate(), kToday.addDays(-1));
        QCOMPARE(asked.first().at(1).toDate(), kToday.addDays(-1));
    }

    // A period chosen on the chart tab redraws the chart and keeps the grid hidden.
    // Panel 8 carries what the program gives it for the period shown; the
    // notification's action opens the viewer on a chosen entry.
    void panel8AndOpeningOnAnEntry()
    {
        Rig rig;
        QList<DateRange> asked;
        // The function is called with the range of the period shown; it answers with text only
        // when that range contains today, so panel 8 follows the period.
        rig.window.setPanel8([&](const QDate& from, const QDate& to) {
            asked << DateRange{from, to};
            return from <= kToday && kToday <= to ? QStringLiteral("Prognose: 9,95 € ") : QString();
        });
        rig.window.showViewerOn(AktuellerAbrechnungszeitraum);
        QCOMPARE(rig.find<QComboBox>("cbxZeitraum")->currentIndex(), int(AktuellerAbrechnungszeitraum));
        // The billing period starts on the 15th, the day stored under AbTag, here 15.02.2004, and
        // ends on 14.03.2004, the range panel 8's function is last asked for.
        QCOMPARE(rig.window.period().viewFrom, QDate(2004, 2, 15));
        QCOMPARE(rig.window.panelText(8), QStringLiteral("Prognose: 9,95 € "));
        QCOMPARE(asked.last(), (DateRange{QDate(2004, 2, 15), QDate(2004, 3, 14)}));
        rig.choose(Gestern);
        // Yesterday does not contain today, so the function returns an empty text and panel 8 is
        // cleared.
        QCOMPARE(rig.window.panelText(8), QString());
        // Open already: brought forward on the entry asked for.
        rig.window.showViewerOn(AktuellerAbrechnungszeitraum);
        // Called on a viewer that is already open, showViewerOn chooses the entry again and panel
        // 8 is worked out anew.
        QCOMPARE(rig.window.panelText(8), QStringLiteral("Prognose: 9,95 € "));
    }

    void periodChangeOnChartTab()
    {
        Rig rig;
        rig.window.showViewer();
        rig.running(3 * MB, 1 * MB);
        rig.find<QTabWidget>("tabConData")->setCurrentIndex(1);
        QVERIFY(rig.find<QChartView>("chaConData")->isVisible());
        QCOMPARE(rig.window.chartData().footnote, QStringLiteral("Heute, 05.03.2004"));
        QCOMPARE(rig.window.chartData().sentMB, QList<qreal>{3.0});     // 2 logged + 1 running
        QCOMPARE(rig.window.chartData().receivedMB, QList<qreal>{6.0}); // 3 logged + 3 running

        // Yesterday's sent figure is its logged 5 MB only; the running connection belongs to today
        // and is not added.
        rig.choose(Gestern);
        auto* grid = rig.find<QTableView>("grdConData");
        // The period is changed while the chart tab is current, so the grid must stay hidden; only
        // switching back to the grid tab shows it.
        QVERIFY(!grid->isVisible());
        QCOMPARE(rig.window.chartData().footnote, QStringLiteral("Gestern, 04.03.2004"));
        QCOMPARE(rig.window.chartData().sentMB, QList<qreal>{5.0});
        QVERIFY(rig.find<QCheckBox>("chkStacking")->isVisible());

        rig.choose(AktuellerKalendermonat); // 31 days, labels 01. to 31.
        QCOMPARE(rig.window.chartData().labels.size(), 31);
        QCOMPARE(rig.window.chartData().labels.last(), QStringLiteral("31."));
        // Every day number shown is whole, at the window's first size too.
        const auto* chart = rig.find<QChartView>("chaConData")->chart();
        QVERIFY(!chart->axes(Qt::Horizontal).isEmpty());
        // Posted layout and resize events are handled first, so the axis labels are checked at the
        // chart's settled first size, not before it is laid out.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!chart->axes(Qt::Horizontal).first()->labelsTruncated());

        rig.find<QTabWidget>("tabConData")->setCurrentIndex(0);
        QVERIFY(grid->isVisible());
        QVERIFY(!rig.find<QChartView>("chaConData")->isVisible());
    }

    // Cancelling the user period on opening leaves the viewer without a period.
    void userPeriodCancelled()
    {
        Rig rig;
        // Index 8 is the user period, so showViewer opens its dialog at once; the dialog is
        // rejected from a zero-time timer that runs once the dialog's own event loop is running.
        rig.settings.set(Key::cbxZeit, QStringLiteral("8"));
        QTimer::singleShot(0, &rig.window, [&] { rig.window.userPeriodDialog().reject(); });
        rig.window.showViewer();
        // Without a period the tabs are disabled and panels 3 to 7 are blank, while panel 2 counts
        // all three logged rows.
        QVERIFY(!rig.find<QTabWidget>("tabConData")->isEnabled());
        QCOMPARE(rig.window.panelText(2), QStringLiteral("Verb.: 3 ")); // the filter still in force: none
        for (int i = 3; i <= 7; ++i)
            QCOMPARE(rig.window.panelText(i), QString());
        QVERIFY(!rig.find<QTableView>("grdConData")->isVisible());

        // Start after end is refused with the message; corrected, OK applies the period.
        rig.boxes.clear();
        UserPeriodDialog& dialog = rig.window.userPeriodDialog();
        // The timer's slot runs inside the dialog's event loop: the first OK with from after to is
        // refused and leaves the dialog open, the second, with both dates the 4th, closes it.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.findChild<QDateEdit*>(QStringLiteral("DTPickerFrom"))->setDate(QDate(2004, 3, 6));
            dialog.findChild<QDateEdit*>(QStringLiteral("DTPickerTo"))->setDate(QDate(2004, 3, 4));
            dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
            QVERIFY(dialog.isVisible());
            dialog.findChild<QDateEdit*>(QStringLiteral("DTPickerFrom"))->setDate(QDate(2004, 3, 4));
            dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });
        rig.choose(Benutzerdefiniert);
        QCOMPARE(rig.boxes.texts(), QStringList{QStringLiteral("Start-Datum liegt hinter Ende-Datum !\nBitte korrigieren...")});
        QCOMPARE(rig.boxes.shown.last().caption, QStringLiteral("Fehler !"));
        QVERIFY(rig.find<QTabWidget>("tabConData")->isEnabled());
        // With from equal to to the period label shows one date, and the count is yesterday's one
        // row.
        QCOMPARE(rig.find<QLabel>("lblZeitraum")->text(), QStringLiteral("04.03.2004"));
        QCOMPARE(rig.window.panelText(2), QStringLiteral("Verb.: 1 "));
    }

    // A user period beyond a year is charted over the days the log holds
    // within it (and today's running connection); shorter ones keep all their days.
    void chartOfAUserPeriod_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QDate>("firstDay");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<qreal>("lastSentMB");

        const QStringList marchFourAndFive{QStringLiteral("04."), QStringLiteral("05.")};
        // These are QDateEdit's default bounds. A period over a year is trimmed to the logged
        // days, 04. and 05.; today's last bar sends 2 logged + 1 running = 3 MB.
        QTest::newRow("14.09.1752 to 31.12.9999") << QDate(1752, 9, 14) << QDate(9999, 12, 31) << QDate(2004, 3, 4)
                                                  << marchFourAndFive << 3.0;
        // Ending yesterday leaves only the 4th, with its logged 5 MB and no running figure, as
        // today lies outside.
        QTest::newRow("1752 to yesterday") << QDate(1752, 9, 14) << QDate(2004, 3, 4) << QDate(2004, 3, 4)
                                           << QStringList{QStringLiteral("04.")} << 5.0;
        QTest::newRow("today to 9999") << QDate(2004, 3, 5) << QDate(9999, 12, 31) << QDate(2004, 3, 5)
                                       << QStringList{QStringLiteral("05.")} << 3.0;
        // 04.03.2003 to 05.03.2004 is 368 days, more than a year, so the chart starts at the first
        // logged day.
        QTest::newRow("a year and two days") << QDate(2003, 3, 4) << QDate(2004, 3, 5) << QDate(2004, 3, 4)
                                             << marchFourAndFive << 3.0;
        // 06.03.2003 to 05.03.2004 gives 366 labels, as February 2004 has a 29th; each is the day
        // number padded to two digits with a dot, "06." to "05.".
        QStringList year;
        for (QDate day(2003, 3, 6); day <= QDate(2004, 3, 5); day = day.addDays(1))
            year << QStringLiteral("%1.").arg(day.day(), 2, 10, QLatin1Char('0'));
        QTest::newRow("a year keeps its days") << QDate(2003, 3, 6) << QDate(2004, 3, 5) << QDate(2003, 3, 6) << year
                                               << 3.0;
    }
    void chartOfAUserPeriod()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QDate, firstDay);
        QFETCH(QStringList, labels);
        QFETCH(qreal, lastSentMB);

        Rig rig;
        rig.window.showViewer();
        // 1 MB each way is running today, so the last sent bar of any period that includes today
        // is 2 logged + 1 = 3 MB.
        rig.running(1 * MB, 1 * MB);
        rig.find<QTabWidget>("tabConData")->setCurrentIndex(1);
        UserPeriodDialog& dialog = rig.window.userPeriodDialog();
        // The timer's slot runs inside the dialog's event loop, which choose() starts by picking
        // the user period; it sets both dates and confirms with OK.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.findChild<QDateEdit*>(QStringLiteral("DTPickerFrom"))->setDate(from);
            dialog.findChild<QDateEdit*>(QStringLiteral("DTPickerTo"))->setDate(to);
            dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });
        rig.choose(Benutzerdefiniert);
        QCOMPARE(rig.window.period().viewFrom, from);
        QCOMPARE(rig.window.period().viewTo, to);
        QVERIFY(rig.find<QChartView>("chaConData")->isVisible());
        QCOMPARE(rig.window.chartData().firstDay, firstDay);
        QCOMPARE(rig.window.chartData().labels, labels);
        QCOMPARE(rig.window.chartData().sentMB.last(), lastSentMB);
        // The footnote is the same text rangeText makes from the chosen range, not the trimmed
        // one.
        QCOMPARE(rig.window.chartData().footnote, rangeText(from, to));
    }

    void reopenKeepsPeriodAndStacking()
    {
        Rig rig;
        rig.window.showViewer();
        // The stored period after this is "7", the index of AlleVerbindungen, as the check after
        // closing shows.
        rig.choose(AlleVerbindungen);
        rig.find<QCheckBox>("chkStacking")->setChecked(true);
        // Drawn again on "stapeln": the first drawing's axes are let go, not kept.
        rig.find<QTabWidget>("tabConData")->setCurrentIndex(1);
        const QChart* chart = rig.find<QChartView>("chaConData")->chart();
        // QPointer turns null when its axis is deleted, which is how the test sees the first
        // drawing's axes are freed, not just detached.
        QList<QPointer<QAbstractAxis>> first;
        for (QAbstractAxis* axis : chart->axes())
            first << axis;
        QCOMPARE(first.size(), 2);
        rig.find<QCheckBox>("chkStacking")->setChecked(false);
        for (const QPointer<QAbstractAxis>& axis : first)
            QVERIFY(axis.isNull());
        QCOMPARE(chart->axes().size(), 2);
        rig.find<QCheckBox>("chkStacking")->setChecked(true);
        // Closing empties the chart of bars and axes and writes the chosen period and stacking to
        // the settings.
        rig.window.close();
        // The closed viewer holds no bars.
        QVERIFY(chart->series().isEmpty());
        QVERIFY(chart->axes().isEmpty());
        QCOMPARE(rig.settings[Key::cbxZeit], QStringLiteral("7"));
        QCOMPARE(rig.settings[Key::Stacking], QStringLiteral("1"));

        rig.window.showViewer();
        QCOMPARE(rig.find<QComboBox>("cbxZeitraum")->currentIndex(), int(AlleVerbindungen));
        QVERIFY(rig.find<QCheckBox>("chkStacking")->isChecked());
        // All connections span from the first logged day to the last one.
        QCOMPARE(rig.find<QLabel>("lblZeitraum")->text(), QStringLiteral("04.03.2004 - 05.03.2004"));
        QCOMPARE(rig.window.panelText(2), QStringLiteral("Verb.: 3 "));
    }

    // Stored texts the viewer cannot use, and no log at all: it opens and shows nothing.
    void badInput_data()
    {
        QTest::addColumn<bool>("withLog");
        QTest::addColumn<QString>("cbxZeit");
        QTest::addColumn<QString>("stacking");
        QTest::addColumn<QString>("panel1");
        QTest::newRow("no log") << false << QStringLiteral("7") << QStringLiteral("0")
                                << QStringLiteral("Die Verbindungsdatenbank ist nicht geöffnet.");
        // A period text that is not a number, and an index past the list, still open the viewer
        // with "Ready." in panel 1; stacking texts other than "0" and "1" leave the box unchecked.
        QTest::newRow("period not a number") << true << QStringLiteral("abc") << QStringLiteral("2")
                                             << QStringLiteral("Ready.");
        QTest::newRow("period beyond the list") << true << QStringLiteral("9") << QStringLiteral("-1")
                                                << QStringLiteral("Ready.");
    }
    void badInput()
    {
        QFETCH(bool, withLog);
        QFETCH(QString, cbxZeit);
        QFETCH(QString, stacking);
        QFETCH(QString, panel1);
        Rig rig(withLog);
        rig.settings.set(Key::cbxZeit, cbxZeit);
        rig.settings.set(Key::Stacking, stacking);
        rig.window.showViewer();
        QCOMPARE(rig.window.panelText(1), panel1);
        QVERIFY(!rig.find<QCheckBox>("chkStacking")->isChecked());
        rig.find<QTabWidget>("tabConData")->setCurrentIndex(1);
        // In every case here the chart tab shows no chart view.
        QVERIFY(!rig.find<QChartView>("chaConData")->isVisible());
        rig.window.close();
        // Closing writes stacking back as "0", whatever was stored before.
        QCOMPARE(rig.settings[Key::Stacking], QStringLiteral("0"));
    }

    // A read that fails is told in panel 1, not shown as an empty period.
    void failedReadIsTold()
    {
        Rig rig;
        rig.window.showViewer();
        QCOMPARE(rig.window.panelText(1), QStringLiteral("Ready."));
        {
            // RawLog's life ends with the scope, before the viewer reads the log again.
            RawLog raw(rig.log.filePath());
            QVERIFY(raw.exec(QStringLiteral("ALTER TABLE tbl_Data RENAME TO tbl_Gone")));
        }
        rig.choose(0);
        const QString panel1 = rig.window.panelText(1);
        QVERIFY2(panel1.startsWith(QStringLiteral("Die Verbindungsdaten konnten nicht gelesen werden. ")),
                 qPrintable(panel1));
        // The error text includes the name of the missing table, tbl_Data, after the panel's own
        // sentence.
        QVERIFY2(panel1.contains(QStringLiteral("tbl_Data")), qPrintable(panel1));
    }

    // At its first opening, in the size it opens with and the fonts of a Linux
    // desktop (DejaVu at 96 dpi), every header text shows whole and apart
    // from the others, the longest periods' texts too, also with the PC
    // choice of a shared log.
    void headerTextsApart_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("household");
        QTest::addColumn<QString>("text");
        QTest::newRow("today") << int(Heute) << false << "05.03.2004";
        QTest::newRow("billing period") << int(AktuellerAbrechnungszeitraum) << false << "15.02.2004 - 14.03.2004";
        QTest::newRow("this year") << int(LaufendesJahr) << false << "01.01.2004 - 05.03.2004";
        QTest::newRow("billing period, household") << int(AktuellerAbrechnungszeitraum) << true
                                                   << "15.02.2004 - 14.03.2004";
    }
    void headerTextsApart()
    {
        QFETCH(int, period);
        QFETCH(bool, household);
        QFETCH(QString, text);
        // These two checks fail the test rather than skip it on a machine with another default
        // font or resolution, since the measurements below depend on both.
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(qRound(QApplication::primaryScreen()->logicalDotsPerInchX()), 96);
        Rig rig;
        ScriptedHouseholdRows server;
        rig.settings.set(Key::cbxZeit, QString::number(period));
        // The reader is set before opening, so the PC choice is already shown when the header
        // texts are measured.
        if (household)
            rig.window.setHouseholdReader(&server);
        rig.window.showViewer();
        QCOMPARE(rig.find<QLabel>("lblZeitraum")->text(), text);
        const QStringList collisions = textCollisions(&rig.window);
        QVERIFY2(collisions.isEmpty(), qPrintable(collisions.join(QLatin1String("; "))));
    }

    // Shrunk to almost nothing, the grid keeps one twip instead of a negative size.
    void tinyWindow()
    {
        Rig rig;
        rig.window.showViewer();
        // At 20 by 20 pixels the window leaves the grid no room; its width and height must still
        // come out at least 1.
        rig.window.resize(20, 20);
        QVERIFY(rig.find<QTableView>("grdConData")->width() >= 1);
        QVERIFY(rig.find<QTableView>("grdConData")->height() >= 1);
    }

    void headerClickSortsAndPeriodChangeResets()
    {
        Rig rig;
        rig.window.showViewer();
        rig.choose(AlleVerbindungen);
        auto* grid = rig.find<QTableView>("grdConData");
        // Clicking the duration header sorts the grid: afterwards the first row's first column
        // reads "3".
        emit grid->horizontalHeader()->sectionClicked(int(LogField::Dauer));
        QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QStringLiteral("3"));
        // Choosing the period again, even the same one, drops the header's sort: the first row's
        // first column reads "1" again, and the sort direction reads "Desc".
        rig.choose(AlleVerbindungen);
        QCOMPARE(grid->model()->data(grid->model()->index(0, 0)).toString(), QStringLiteral("1"));
        QCOMPARE(rig.window.tableSort().sortDirection, QStringLiteral("Desc"));
    }
};

// QTEST_MAIN builds a QApplication, as the widgets need one; the platform is offscreen.
QTEST_MAIN(TstConDataWindow)
#include "tst_condatawindow.moc"
