// frmOptions inside the wired program: typing, leaving, the messages, the
// live copies and timers, the spinners, the adapter list, the switches, and
// what survives an exit and a new start; the
// interface information window it opens.

#include "support/programdesk.h"
#include "support/recordingdisplay.h"
#include "support/testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QAbstractSpinBox>

namespace {

// The live value behind a text field, as the rest of the tool reads it.
QString liveCopy(const Settings& s, const QString& field)
{
    // The six text settings are searched in turn, and a field matches when its object name is
    // "txt" followed by the setting's name(). For example, "txtBAKInt" matches only the setting
    // whose name() is "BAKInt".
    for (int i = 0; i < 6; ++i) {
        const Setting& setting = settingOf(TextSetting(i));
        if (field == QLatin1String("txt") + setting.name())
            return s[setting];
    }
    // This marker is returned for a field name that matches none of the six text settings.
    return QStringLiteral("<no field>");
}

// Builds on adapter() and changes only the type field, giving an adapter row with index 1 and name
// "lo".
IfRowData loopback()
{
    IfRowData lo = adapter(1, QStringLiteral("lo"));
    lo.type = 24;
    return lo;
}

// Fixture shared by most tests. It builds the wired program, clicks the main window's cmdOptions
// button and waits until the options window is active, so key clicks and focus changes reach its
// fields.
struct OpenOptions
{
    // Declared before d, so the environment is constructed before the desk and destroyed after it.
    TestEnv env;
    ProgramDesk d;

    // By default the source offers one adapter, eth0 with index 2.
    explicit OpenOptions(std::vector<IfRowData> rows = {adapter(2, QStringLiteral("eth0"))}) : d(std::move(rows))
    {
        d.child<QPushButton>(d.main(), "cmdOptions")->click();
        QVERIFY(d.options().isVisible());
        // Focus-in and focus-out events are only delivered in the active window, and leaving a
        // field is what triggers its check.
        d.options().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d.options()));
    }
    // Returns null when the options window has no QLineEdit of that name.
    QLineEdit* field(const QString& name) const { return d.options().findChild<QLineEdit*>(name); }
    // Lets callers pass a string literal as the field name.
    QLineEdit* field(const char* name) const { return field(QString::fromLatin1(name)); }

    // Types into the field as the user would, then leaves it with Tab.
    void typeAndLeave(QLineEdit* f, const QString& keys)
    {
        f->setFocus(Qt::MouseFocusReason);
        // Selecting all and then pressing Backspace empties the field, so an empty key string
        // leaves the field empty before Tab.
        f->selectAll();
        QTest::keyClick(f, Qt::Key_Backspace);
        QTest::keyClicks(f, keys);
        // Tab moves the focus on, and the field's check runs on leaving.
        QTest::keyClick(f, Qt::Key_Tab);
        // Runs whatever the leaving queued, such as the check and its message box, before the
        // caller looks at the field, the live copy or the recorded boxes.
        QCoreApplication::processEvents();
    }
};

} // namespace

class TstOptionsWindow : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void typeAndLeave_data();
    void typeAndLeave();
    void intervalsTakeEffectAtOnce();
    void badValueDroppedOnClosing_data();
    void badValueDroppedOnClosing();
    void spinners();
    void adapterByPositionAndByName();
    void adapterPickedAgain();
    void survivesExitAndNewStart();
    void autostartSwitch();
    void captionsTickTheirBoxes();
    void interfaceInfo();
    void interfaceInfoOfAMissingAdapter();
};

// Checks the options window as built, before it is first shown: title, fixed size, buttons,
// default texts, fonts, colours, captions and spinners.
void TstOptionsWindow::layout()
{
    TestEnv env;
    ProgramDesk d;
    OptionsWindow& w = d.options();
    // The window exists but is not yet visible.
    QVERIFY(!w.isVisible()); // built at first use from the live settings
    QCOMPARE(w.windowTitle(), QStringLiteral("Optionen"));
    QCOMPARE(w.size(), QSize(449, 232));
    // Neither the maximize button hint nor the minimize button hint may be set on the window.
    QVERIFY(!(w.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)));
    // The text each field shows while the settings still hold their start values.
    const std::pair<const char*, const char*> fields[] = {
        {"txtGrundGeb", "0,00"}, {"txtFreiVol", "0"}, {"txtPreisMB", "0,0000"},
        {"txtBAKInt", "10"},     {"txtReadIfInt", "500"}, {"txtAbTag", "1."}};
    for (const auto& [name, text] : fields)
        QCOMPARE(d.child<QLineEdit>(w, name)->text(), QString::fromLatin1(text));
    QCOMPARE(d.child<QLineEdit>(w, "txtPreisMB")->toolTip(),
             QStringLiteral("Kosten des Datenvolumens in Euro pro Megabyte"));
    QCOMPARE(d.child<QLineEdit>(w, "txtAbTag")->font().family(), QStringLiteral("Times New Roman"));
    QCOMPARE(d.child<QLineEdit>(w, "txtAbTag")->font().pointSizeF(), 9.0);
    QCOMPARE(d.child<QLineEdit>(w, "txtGrundGeb")->palette().color(QPalette::Base), QColor(0xD8, 0xD8, 0xD8));
    // Start states: the title bar and tray boxes are ticked, while time sync and autostart are
    // not.
    QVERIFY(d.child<QCheckBox>(w, "chkTitlebar")->isChecked());
    QVERIFY(d.child<QCheckBox>(w, "chkHideToTray")->isChecked());
    QVERIFY(!d.child<QCheckBox>(w, "chkTimeSync")->isChecked());
    QVERIFY(!d.child<QCheckBox>(w, "chkAutostart")->isChecked());
    // The autostart box has no text of its own; its caption comes from lblAutostart.
    QCOMPARE(d.child<QCheckBox>(w, "chkAutostart")->text(), QString());
    // The captions name their controls; a click on a check box's caption ticks it.
    QLabel* lblAutostart = d.child<QLabel>(w, "lblAutostart");
    // The '&' mnemonic marker is stripped before the caption is compared.
    QCOMPARE(QString(lblAutostart->text()).remove(QLatin1Char('&')),
             QStringLiteral("Automatisch bei der Anmeldung starten"));
    QCOMPARE(lblAutostart->buddy(), d.child<QCheckBox>(w, "chkAutostart"));
    QCOMPARE(d.child<QLabel>(w, "lblGrundGeb")->buddy(), d.child<QLineEdit>(w, "txtGrundGeb"));
    QCOMPARE(d.child<QLabel>(w, "lblBAKInt")->buddy(), d.child<QLineEdit>(w, "txtBAKInt"));
    // The list is read afresh when the window is shown.
    d.child<QPushButton>(d.main(), "cmdOptions")->click();
    QCOMPARE(d.child<QComboBox>(w, "cbxAdapter")->currentText(), QStringLiteral("eth0"));
    // As the default button, cmdOK is the one triggered by Return.
    QVERIFY(d.child<QPushButton>(w, "cmdOK")->isDefault());
    QCOMPARE(QString(d.child<QPushButton>(w, "cmdShowIf")->text()).remove(QLatin1Char('&')),
             QStringLiteral("Interface Info"));
    // QVERIFY2 names the spinner that is missing.
    for (const char* spinner : {"UpDownAbTag", "UpDownReadIfInt", "UpDownBAKInt"})
        QVERIFY2(d.child<QAbstractSpinBox>(w, spinner), spinner);
    // Nothing sticks out of the window.
    for (const QWidget* c : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY2(w.rect().contains(c->geometry()), qPrintable(c->objectName()));
}

void TstOptionsWindow::typeAndLeave_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    // Rows where the value is refused carry an empty live column, because the live copy must keep
    // its start value.
    QTest::addColumn<QString>("live"); // empty: the live copy keeps its start value
    QTest::addColumn<QString>("message");

    // An empty message means that leaving the field must show no box.
    const QString noMessage;
    const auto row = [](const char* name, const char* field, const char* keys, const char* shown,
                        const char* live, const QString& msg) {
        // The field name goes through fromLatin1, while keys, shown text and live value go through
        // fromUtf8.
        QTest::newRow(name) << QString::fromLatin1(field) << QString::fromUtf8(keys) << QString::fromUtf8(shown)
                            << QString::fromUtf8(live) << msg;
    };
    const QString grundGeb = QStringLiteral("Der Grundgebühr darf nicht höher als 100 EUR sein !");
    const QString bak = QStringLiteral("Der Backup - Intervall muss zwischen 2 und 60 Sekunden liegen !");
    const QString readIf =
        QStringLiteral("Der Interface - Intervall muss zwischen 100 und 60000 Millisekunden liegen !");
    const QString abTag = QStringLiteral("Der Abrechnungstag kann nur vom 1. bis zum 31. des Monats gehen ;-)  !");

    // After leaving, the tariff field shows two decimals: "12,5" is shown as "12,50", and that
    // text becomes the live copy.
    row("GrundGeb rewritten", "txtGrundGeb", "12,5", "12,50", "12,50", noMessage);
    row("GrundGeb at its bound", "txtGrundGeb", "100", "100,00", "100,00", noMessage);
    // Above 100 the text stays as typed, the message appears and the live copy is untouched.
    row("GrundGeb past its bound", "txtGrundGeb", "100,1", "100,1", "", grundGeb);
    // The final '1' is not accepted, so "100,0" is left and then rewritten as "100,00", which lies
    // exactly at the bound.
    row("GrundGeb past its typing limit", "txtGrundGeb", "100,01", "100,00", "100,00", noMessage);
    row("GrundGeb five nines", "txtGrundGeb", "99999", "99999", "", grundGeb);
    // The letters never reach the field, and an empty tariff field is rewritten as "0,00".
    row("GrundGeb letters filtered, empty", "txtGrundGeb", "abc", "0,00", "0,00", noMessage);
    // The second comma is filtered out, and a lone "," is refused with the message rather than
    // read as zero.
    row("GrundGeb lone comma", "txtGrundGeb", ",,", ",", "", grundGeb);
    // This field is rewritten with three decimals, so "0,05" becomes "0,050".
    row("PreisMB rewritten", "txtPreisMB", "0,05", "0,050", "0,050", noMessage);
    row("PreisMB past its bound", "txtPreisMB", "10,01", "10,01", "", QStringLiteral("Der Preis pro MB muss zwischen 0 und 10 EUR liegen !"));
    // Only the first comma is kept, so "1,2,3" arrives as "1,23".
    row("FreiVol second comma filtered", "txtFreiVol", "1,2,3", "1,23", "1,23", noMessage);
    // An empty volume field becomes "0" without a message.
    row("FreiVol empty", "txtFreiVol", "", "0", "0", noMessage);
    row("BAKInt below", "txtBAKInt", "1", "1", "", bak);
    // The comma is filtered out of the whole-number field, and the empty result is refused.
    row("BAKInt comma filtered, empty", "txtBAKInt", ",", "", "", bak);
    // The third digit is refused, so "123" arrives as "12", which lies inside 2–60.
    row("BAKInt typing limit", "txtBAKInt", "123", "12", "12", noMessage);
    row("ReadIfInt below", "txtReadIfInt", "99", "99", "", readIf);
    row("ReadIfInt five nines", "txtReadIfInt", "99999", "99999", "", readIf);
    row("ReadIfInt at its bound", "txtReadIfInt", "60000", "60000", "60000", noMessage);
    // The billing day gets its trailing point, so "5" becomes "5.".
    row("AbTag gets its point", "txtAbTag", "5", "5.", "5.", noMessage);
    row("AbTag zero", "txtAbTag", "0", "0", "", abTag);
    row("AbTag 32", "txtAbTag", "32", "32", "", abTag);
}

void TstOptionsWindow::typeAndLeave()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QString, live);
    QFETCH(QString, message);

    OpenOptions o;
    // The live copy is read before typing so that rows with refused values can compare against it.
    const QString before = liveCopy(o.d.core().settings(), field);
    QLineEdit* f = o.field(field);
    o.typeAndLeave(f, keys);

    QCOMPARE(f->text(), shown);
    QCOMPARE(liveCopy(o.d.core().settings(), field), live.isEmpty() ? before : live);
    if (message.isEmpty()) {
        // When a value is accepted, no box appears and the focus has moved on.
        QVERIFY(o.d.boxes.shown.isEmpty());
        QVERIFY(!f->hasFocus());
    } else {
        // Exactly one box appears, with the row's text, the caption "Pegelwart" and the
        // information icon.
        QCOMPARE(o.d.boxes.texts(), QStringList{message});
        QCOMPARE(o.d.boxes.shown[0].caption, QStringLiteral("Pegelwart"));
        QCOMPARE(o.d.boxes.shown[0].icon, MessageBoxes::Icon::Information);
        QVERIFY(f->hasFocus()); // the focus is back, the typed text kept
        // Leaving again repeats the check and the message, once per leaving.
        QTest::keyClick(f, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QCOMPARE(o.d.boxes.shown.size(), 2);
    }
}

void TstOptionsWindow::intervalsTakeEffectAtOnce()
{
    // The backup interval is typed in seconds and set on the timer in milliseconds, so 60 gives
    // 60000 and 2 gives 2000. The read interval is typed in milliseconds.
    OpenOptions o;
    o.typeAndLeave(o.field("txtBAKInt"), QStringLiteral("60"));
    QCOMPARE(o.d.core().backupTimer().interval(), 60000);
    o.typeAndLeave(o.field("txtBAKInt"), QStringLiteral("2"));
    QCOMPARE(o.d.core().backupTimer().interval(), 2000);
    o.typeAndLeave(o.field("txtReadIfInt"), QStringLiteral("60000"));
    QCOMPARE(o.d.core().readIfTimer().interval(), 60000);
    // A rejected value leaves the timer as it was.
    o.typeAndLeave(o.field("txtReadIfInt"), QStringLiteral("99"));
    QCOMPARE(o.d.core().readIfTimer().interval(), 60000);

    // A new tariff shows at the next tick without any traffic.
    RecordingDisplay recorder;
    recorder.follow(o.d.core());
    QList<TickFigures>& shown = recorder.figures;
    // The first tick after following may report; the list is cleared after it, so only what later
    // ticks report is checked.
    o.d.core().MeterTick();
    shown.clear();
    o.d.core().MeterTick();
    // With no traffic and no changed setting, the second tick reports nothing.
    QVERIFY(shown.isEmpty());
    o.typeAndLeave(o.field("txtGrundGeb"), QStringLiteral("9,95"));
    // The new base fee alone makes this tick report.
    o.d.core().MeterTick();
    QCOMPARE(shown.size(), 1);
    // The label text carries the euro sign and a trailing space.
    QCOMPARE(shown[0].display.lblCostsAMon, QStringLiteral("9,95 € "));
}

void TstOptionsWindow::badValueDroppedOnClosing_data()
{
    // The closing ways are 0 for Escape, 1 for close(), 2 for a click on OK and 3 for the core's
    // shutDown().
    QTest::addColumn<int>("how");
    QTest::newRow("Escape") << 0;
    QTest::newRow("close box") << 1;
    QTest::newRow("OK") << 2;
    QTest::newRow("exit of the program") << 3;
}

// Pasted text is refused when the field is left; closing the window in any
// way drops it without a message loop, and the exit saves the value before it.
void TstOptionsWindow::badValueDroppedOnClosing()
{
    QFETCH(int, how);
    OpenOptions o;
    QLineEdit* f = o.field("txtReadIfInt");
    f->setFocus(Qt::MouseFocusReason);
    f->selectAll();
    // insert() changes the text without key events, so no key filtering is involved in setting it.
    f->insert(QStringLiteral("zwölf")); // what a paste does
    QTest::keyClick(f, Qt::Key_Tab);
    QCoreApplication::processEvents();
    // Leaving the field shows exactly one message and keeps the focus on the field.
    QCOMPARE(o.d.boxes.shown.size(), 1);
    QVERIFY(f->hasFocus());

    switch (how) {
    case 0:
        QTest::keyClick(f, Qt::Key_Escape);
        break;
    case 1:
        o.d.options().close();
        break;
    case 2:
        // The press moves the focus (the check is queued), the click hides the window.
        QTest::mouseClick(o.d.child<QPushButton>(o.d.options(), "cmdOK"), Qt::LeftButton);
        break;
    case 3:
        o.d.core().shutDown();
        break;
    }
    QCoreApplication::processEvents();
    // None of the closing ways shows a second message, and the live copy is still the start value
    // "500".
    QCOMPARE(o.d.boxes.shown.size(), 1);
    QCOMPARE(o.d.core().settings()[Key::ReadIfInt], QStringLiteral("500"));
    // Unless the program was shut down, the window is hidden and the field shows the live value
    // again. The shutdown then follows, so the stored value can be checked for every closing way.
    if (how != 3) {
        QVERIFY(!o.d.options().isVisible());
        QCOMPARE(f->text(), QStringLiteral("500"));
        o.d.core().shutDown();
    }
    // Reads the value persisted under the key "ReadIfInt", which must be "500".
    QCOMPARE(ProgramDesk::stored(QStringLiteral("ReadIfInt")), QStringLiteral("500"));
}

void TstOptionsWindow::spinners()
{
    OpenOptions o;
    OptionsWindow& w = o.d.options();
    auto* upAbTag = o.d.child<QAbstractSpinBox>(w, "UpDownAbTag");
    auto* upReadIf = o.d.child<QAbstractSpinBox>(w, "UpDownReadIfInt");
    auto* upBak = o.d.child<QAbstractSpinBox>(w, "UpDownBAKInt");

    // Both the field and the live copy now hold "15.".
    o.typeAndLeave(o.field("txtAbTag"), QStringLiteral("15"));
    upAbTag->stepBy(1);
    QCOMPARE(o.field("txtAbTag")->text(), QStringLiteral("16."));
    QCOMPARE(o.d.core().settings()[Key::AbTag], QStringLiteral("15.")); // until the field is left
    o.typeAndLeave(o.field("txtAbTag"), QStringLiteral("31"));
    upAbTag->stepBy(1);
    // The spinner stops at 31; the text stays "31.".
    QCOMPARE(o.field("txtAbTag")->text(), QStringLiteral("31."));

    // The interval spinners set their timer at once, within their range.
    o.field("txtReadIfInt")->setText(QStringLiteral("59950"));
    // One step up from 59950 lands on the 60000 maximum. The step is 100, as the UpDown test
    // shows, and 60050 would lie above the range.
    upReadIf->stepBy(1);
    QCOMPARE(o.field("txtReadIfInt")->text(), QStringLiteral("60000"));
    QCOMPARE(o.d.core().readIfTimer().interval(), 60000);
    // The timer already runs at 60000 ms, but the setting is unchanged because the field was not
    // left.
    QCOMPARE(o.d.core().settings()[Key::ReadIfInt], QStringLiteral("500"));
    o.field("txtBAKInt")->setText(QStringLiteral("2"));
    // At the minimum of 2, a step down leaves "2".
    upBak->stepBy(-1);
    QCOMPARE(o.field("txtBAKInt")->text(), QStringLiteral("2"));
    upBak->stepBy(1);
    // The step up to 3 seconds sets the backup timer to 3000 ms at once.
    QCOMPARE(o.d.core().backupTimer().interval(), 3000);
    QVERIFY(o.d.boxes.shown.isEmpty());
}

void TstOptionsWindow::adapterByPositionAndByName()
{
    OpenOptions o({adapter(1, QStringLiteral("lo")), adapter(2, QStringLiteral("eth0")),
                   adapter(3, QStringLiteral("ppp0")), adapter(4, QStringLiteral("wlan0"))});
    auto* cbx = o.d.child<QComboBox>(o.d.options(), "cbxAdapter");
    QCOMPARE(cbx->count(), 4);

    // The third entry by position.
    cbx->setCurrentIndex(2);
    emit cbx->activated(2);
    // AdapChoice stores the 1-based position in the list: index 2 is the third entry, ppp0, stored
    // as "3".
    QCOMPARE(o.d.core().settings()[Key::AdapChoice], QStringLiteral("3"));
    o.d.core().MeterTick();

    // eth0 vanishes while the window is hidden; shown again, the list is fresh
    // and ppp0 is still the one selected, now second.
    o.d.options().hide();
    // The second row, eth0, is erased from the source.
    o.d.src.rows.erase(o.d.src.rows.begin() + 1);
    o.d.child<QPushButton>(o.d.main(), "cmdOptions")->click();
    QCOMPARE(cbx->count(), 3);
    QCOMPARE(cbx->currentText(), QStringLiteral("ppp0"));
    o.d.core().MeterTick();
    // After the tick, ppp0 is kept by name and stored under its new position: second of three, so
    // "2".
    QCOMPARE(o.d.core().settings()[Key::AdapChoice], QStringLiteral("2"));

    // While the window is open wlan0 goes too: a pick of it from the list as shown changes nothing.
    o.d.src.rows.pop_back();
    cbx->setCurrentIndex(2);
    emit cbx->activated(2);
    // The pick makes the list be read again: wlan0 is gone, ppp0 stays current and AdapChoice
    // stays "2".
    QCOMPARE(cbx->currentText(), QStringLiteral("ppp0"));
    QCOMPARE(o.d.core().settings()[Key::AdapChoice], QStringLiteral("2"));
    QCOMPARE(cbx->count(), 2);
    QVERIFY(o.d.boxes.shown.isEmpty());
}

void TstOptionsWindow::adapterPickedAgain()
{
    // Return on the entry already chosen: the list reports it without a change.
    OpenOptions o({loopback(), adapter(2, QStringLiteral("eth0"))});
    auto* cbx = o.d.child<QComboBox>(o.d.options(), "cbxAdapter");
    QCOMPARE(cbx->currentText(), QStringLiteral("eth0"));
    // Re-emits activated() for the entry that is already current, as Return on it does.
    emit cbx->activated(cbx->currentIndex());
    o.d.core().MeterTick();
    o.d.options().hide();
    o.d.child<QPushButton>(o.d.main(), "cmdOptions")->click();
    QCOMPARE(cbx->currentText(), QStringLiteral("eth0"));
    o.d.core().shutDown();
    QCOMPARE(ProgramDesk::stored(QStringLiteral("AdapName")), QStringLiteral("eth0"));
    // Both the adapter name and its 1-based position in [lo, eth0] are persisted.
    QCOMPARE(ProgramDesk::stored(QStringLiteral("AdapChoice")), QStringLiteral("2"));
}

void TstOptionsWindow::survivesExitAndNewStart()
{
    TestEnv env;
    const std::vector<IfRowData> rows = {adapter(1, QStringLiteral("lo")), adapter(2, QStringLiteral("eth0"))};
    {
        ProgramDesk d(rows);
        OptionsWindow& w = d.options();
        d.child<QPushButton>(d.main(), "cmdOptions")->click();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const std::pair<const char*, const char*> edits[] = {{"txtGrundGeb", "12,5"}, {"txtPreisMB", "0,05"},
                                                             {"txtFreiVol", "500"},   {"txtBAKInt", "30"},
                                                             {"txtReadIfInt", "1000"}, {"txtAbTag", "15"}};
        for (const auto& [name, keys] : edits) {
            auto* f = d.child<QLineEdit>(w, name);
            f->setFocus(Qt::MouseFocusReason);
            f->selectAll();
            // keyClicks replaces the selected text, so no Backspace is needed here.
            QTest::keyClicks(f, QString::fromLatin1(keys));
            QTest::keyClick(f, Qt::Key_Tab);
            QCoreApplication::processEvents();
        }
        // Each click toggles a box from its start state: the title bar goes off, time sync on and
        // the tray off.
        d.child<QCheckBox>(w, "chkTitlebar")->click();
        d.child<QCheckBox>(w, "chkTimeSync")->click();
        d.child<QCheckBox>(w, "chkHideToTray")->click();
        auto* cbx = d.child<QComboBox>(w, "cbxAdapter");
        // lo at position 0 is picked, which is stored as AdapChoice "1".
        cbx->setCurrentIndex(0);
        emit cbx->activated(0);
        d.child<QPushButton>(w, "cmdOK")->click();
        QVERIFY(d.boxes.shown.isEmpty());
    }
    ProgramDesk again(rows);
    OptionsWindow& w = again.options();
    // The new start shows the rewritten forms of what was typed.
    const std::pair<const char*, const char*> expected[] = {{"txtGrundGeb", "12,50"}, {"txtPreisMB", "0,050"},
                                                            {"txtFreiVol", "500"},   {"txtBAKInt", "30"},
                                                            {"txtReadIfInt", "1000"}, {"txtAbTag", "15."}};
    for (const auto& [name, text] : expected)
        QCOMPARE(again.child<QLineEdit>(w, name)->text(), QString::fromLatin1(text));
    // The switches are in the settings right after the start, before the window is shown.
    QVERIFY(!again.core().settings().isOn(Key::Titlebar));
    QVERIFY(again.core().settings().isOn(Key::TimeSync));
    QVERIFY(!again.core().settings().isOn(Key::HideToTray));
    // Shown, the window shows them.
    again.child<QPushButton>(again.main(), "cmdOptions")->click();
    QVERIFY(!again.child<QCheckBox>(w, "chkTitlebar")->isChecked());
    QVERIFY(again.child<QCheckBox>(w, "chkTimeSync")->isChecked());
    QVERIFY(!again.child<QCheckBox>(w, "chkHideToTray")->isChecked());
    QCOMPARE(again.core().settings()[Key::AdapChoice], QStringLiteral("1"));
    // The timers start from the stored values: 1000 ms for reading, and 30 s, or 30000 ms, for
    // backup.
    QCOMPARE(again.core().readIfTimer().interval(), 1000);
    QCOMPARE(again.core().backupTimer().interval(), 30000);
}

void TstOptionsWindow::autostartSwitch()
{
    TestEnv env;
    // The autostart entry is expected under the environment's config home.
    const QString entry = env.configHome() + QStringLiteral("/autostart/pegelwart.desktop");
    {
        ProgramDesk d;
        auto* chk = d.child<QCheckBox>(d.options(), "chkAutostart");
        // Each click toggles the entry: the file is created, then removed, then created again.
        chk->click();
        QVERIFY(QFile::exists(entry));
        chk->click();
        QVERIFY(!QFile::exists(entry));
        chk->click();
        QVERIFY(QFile::exists(entry));
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The entry holds the test program's own path followed by " /min" and a newline.
        QVERIFY(f.readAll().contains(QFile::encodeName(QCoreApplication::applicationFilePath()) + " /min\n"));
    }
    // While the option is on every start writes the entry again.
    QVERIFY(QFile::remove(entry));
    ProgramDesk again;
    QVERIFY(QFile::exists(entry));
    QVERIFY(again.boxes.shown.isEmpty());
}

// A click on a check box's caption, and its mnemonic, tick the box as a click on it does.
void TstOptionsWindow::captionsTickTheirBoxes()
{
    OpenOptions o;
    auto* box = o.d.child<QCheckBox>(o.d.options(), "chkHideToTray");
    auto* caption = o.d.child<QLabel>(o.d.options(), "lblHideToTray");
    QVERIFY(box->isChecked());
    // The click lands on the centre of the caption, not on the box.
    QTest::mouseClick(caption, Qt::LeftButton, {}, caption->rect().center());
    QVERIFY(!box->isChecked());
    QVERIFY(!o.d.core().settings().isOn(Switch::HideToTray));
    // Alt+M is the mnemonic this test expects the tray caption to carry.
    QTest::keyClick(&o.d.options(), Qt::Key_M, Qt::AltModifier);
    // QTRY_VERIFY waits, because the shortcut may tick the box only after further events.
    QTRY_VERIFY(box->isChecked());
    QVERIFY(o.d.core().settings().isOn(Switch::HideToTray));
    // The time sync's caption shows its indicator on the main window, as the box does.
    QTest::mouseClick(o.d.child<QLabel>(o.d.options(), "lblZeitSync"), Qt::LeftButton);
    QVERIFY(o.d.child<QCheckBox>(o.d.options(), "chkTimeSync")->isChecked());
    // The main window's time-sync indicator must be visible once the box is ticked through its
    // caption.
    QVERIFY(o.d.child<QLabel>(o.d.main(), "lblTimeSync")->isVisibleTo(&o.d.main()));
}

void TstOptionsWindow::interfaceInfo()
{
    OpenOptions o;
    IfInfoWindow& info = o.d.program->ifInfoWindow();
    // 3000000000 is above 2147483647, the largest signed 32-bit value. This row checks that the
    // octet count is shown in full.
    o.d.src.rows[0].inOctets = 3000000000u;
    o.d.core().MeterTick();
    o.d.child<QPushButton>(o.d.options(), "cmdShowIf")->click();
    QVERIFY(info.isVisible());
    QCOMPARE(info.windowTitle(), QStringLiteral("Interface Information"));
    const QStringList lines = info.findChild<QPlainTextEdit*>(QStringLiteral("txtIfInfo"))->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 27);
    QCOMPARE(lines[4], QStringLiteral("3000000000"));
    QCOMPARE(lines[26], QStringLiteral("eth0"));
    o.d.child<QPushButton>(info, "cmdExit")->click();
    QVERIFY(!info.isVisible());
    // Hidden, it goes on following the tick.
    o.d.src.rows[0].inOctets = 3000001000u;
    o.d.core().MeterTick();
    // infoText() separates its lines with "\r\n", while the editor's plain text is split on '\n'.
    QCOMPARE(info.infoText().split(QStringLiteral("\r\n"))[4], QStringLiteral("3000001000"));
}

void TstOptionsWindow::interfaceInfoOfAMissingAdapter()
{
    OpenOptions o({loopback(), adapter(2, QStringLiteral("eth0"))});
    IfInfoWindow& info = o.d.program->ifInfoWindow();
    auto* text = info.findChild<QPlainTextEdit*>(QStringLiteral("txtIfInfo"));
    // rows[1] is eth0, the selected adapter.
    o.d.src.rows[1].inOctets = 5000;
    o.d.core().MeterTick();
    // A tick with eth0 present fills the window with its 27 lines.
    QCOMPARE(text->toPlainText().split(QLatin1Char('\n')).size(), 27);

    // Gone: the window says so instead of the last figures, and a notice tells it once.
    o.d.src.rows.pop_back();
    // Two ticks pass without eth0, yet the notice appears only once.
    o.d.core().MeterTick();
    o.d.core().MeterTick();
    QVERIFY2(text->toPlainText().contains(QStringLiteral("eth0")), qPrintable(text->toPlainText()));
    // The "-------IN-------" header is absent from the window's text.
    QVERIFY(!text->toPlainText().contains(QStringLiteral("-------IN-------")));
    // QTRY_COMPARE waits, because the notice may appear only after later events.
    QTRY_COMPARE(o.d.boxes.shown.size(), 1);
    QVERIFY(o.d.boxes.shown[0].text.contains(QStringLiteral("eth0")));

    // Back with a new index, as a dial-up link comes up: the figures again.
    o.d.src.rows.push_back(adapter(7, QStringLiteral("eth0"), 100));
    o.d.core().MeterTick();
    const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 27);
    QCOMPARE(lines[10], QStringLiteral("7"));
}

QTEST_MAIN(TstOptionsWindow)
#include "tst_optionswindow.moc"
