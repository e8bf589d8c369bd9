// The window "Gemeinsames Protokoll": a field is checked when it is left, a
// password never reaches the engine, and a refused text does not outlive the window.

#include "household/desktop/householdwindow.h"
#include "settings/settings.h"
#include "support/scriptedmessageboxes.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// The engine's part: takes what the window reports into the live settings.
struct Reactions final : HouseholdReactions
{
    // The live settings the window was built on; householdFieldAccepted writes into them, so the
    // test can read an accepted text back from the same object.
    Settings& settings;
    // Every text the window reported, in order; its size proves that a refused or cleaned text was
    // not reported again.
    QStringList told;
    explicit Reactions(Settings& s) : settings(s) {}
    // Records the text first and then stores it under the key settingOf maps the field to, so told
    // and settings agree after each accepted field.
    void householdFieldAccepted(HouseholdField which, const QString& text) override
    {
        told << text;
        settings.set(settingOf(which), text);
    }
};

} // namespace

class TstHouseholdWindow : public QObject
{
    Q_OBJECT

private slots:
    // Drives one window through a first show, a cleaned connection string, a refused one, hiding,
    // a second show, an empty and a valid name, and finally a status text.
    void fieldsCheckedWhenLeft()
    {
        Settings settings;
        // Preset so the name field can be checked against the stored value on first show.
        settings.set(Key::HaushaltName, QStringLiteral("Arbeitszimmer"));
        Reactions reactions(settings);
        ScriptedMessageBoxes boxes;
        HouseholdWindow w(settings, reactions, boxes);
        w.showWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Looked up by object name, so these names must match the window's own widget names.
        auto* db = w.findChild<QLineEdit*>(QStringLiteral("txtHaushaltDB"));
        auto* name = w.findChild<QLineEdit*>(QStringLiteral("txtHaushaltName"));
        QCOMPARE(db->text(), QString());
        QCOMPARE(name->text(), QStringLiteral("Arbeitszimmer"));
        // Replaces the whole content of a field with keys, then presses Tab so the focus leaves
        // and the window's check runs; an empty keys string leaves the field empty.
        auto typeAndLeave = [](QLineEdit* f, const QString& keys) {
            f->setFocus(Qt::MouseFocusReason);
            f->selectAll();
            QTest::keyClick(f, Qt::Key_Backspace);
            QTest::keyClicks(f, keys);
            QTest::keyClick(f, Qt::Key_Tab);
        };

        // A password typed in is taken out, told, and never reported.
        typeAndLeave(db, QStringLiteral("host=nas password=geheim dbname=pw"));
        // The password part is removed and the rest is shown with dbname first, although host was
        // typed first; the reported text is the same as the shown text.
        QCOMPARE(db->text(), QStringLiteral("dbname=pw host=nas"));
        QCOMPARE(reactions.told, QStringList{QStringLiteral("dbname=pw host=nas")});
        // Exactly one message so far, and its text names ~/.pgpass.
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown.last().text.contains(QStringLiteral("~/.pgpass")));

        // A string libpq cannot read: a message, the focus back, nothing reported.
        typeAndLeave(db, QStringLiteral("host='nas"));
        // The unclosed quote brings a second message, the focus stays in the field, and told still
        // holds only the first text.
        QCOMPARE(boxes.shown.size(), 2);
        QVERIFY(boxes.shown.last().text.startsWith(QStringLiteral("Die Verbindungsangabe HaushaltDB ist ungültig")));
        QVERIFY(db->hasFocus());
        QCOMPARE(reactions.told.size(), 1);

        // Hidden with it, the field goes back to the live value.
        w.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        // Hiding through cmdOK adds nothing to told.
        QVERIFY(!w.isVisible());
        QCOMPARE(db->text(), QStringLiteral("dbname=pw host=nas"));
        QCOMPARE(reactions.told.size(), 1);

        // Made the active window again so that the focus and the leave checks work as on the first
        // show.
        w.showWindow();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // An empty name is refused with a third message.
        typeAndLeave(name, QString());
        QCOMPARE(boxes.shown.size(), 3);
        // A real name is reported and written through to the settings.
        typeAndLeave(name, QStringLiteral("Wohnzimmer"));
        QCOMPARE(reactions.told.last(), QStringLiteral("Wohnzimmer"));
        QCOMPARE(settings[Key::HaushaltName], QStringLiteral("Wohnzimmer"));

        // setStatus shows its text unchanged in lblStatus.
        w.setStatus(QStringLiteral("Gemeinsames Protokoll verbunden"));
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("lblStatus"))->text(), QStringLiteral("Gemeinsames Protokoll verbunden"));
    }

    // A status that wraps to two lines or three: the window grows with it,
    // and neither the hint nor the status is cut or laid over another control.
    void statusThatWrapsIsNotClipped_data()
    {
        // Each row is longer, so the status wraps to one, two or three lines at the window's
        // width.
        QTest::addColumn<QString>("status");
        QTest::newRow("one line") << QStringLiteral("Gemeinsames Protokoll verbunden");
        QTest::newRow("two lines") << QStringLiteral("Gemeinsames Protokoll nicht erreichbar seit 17.12.2026 "
                                                     "12:34:56, 1234 Verbindungen warten, 3 Verbindungen "
                                                     "anderer PCs verworfen");
        QTest::newRow("three lines") << QStringLiteral("Gemeinsames Protokoll: Summen der anderen PCs nicht lesbar, "
                                                       "1234567 Verbindungen anderer PCs verworfen, 1234567 "
                                                       "Verbindungen warten, und noch einmal so viel Text dahinter, "
                                                       "damit es sicher umbricht");
    }
    void statusThatWrapsIsNotClipped()
    {
        QFETCH(QString, status);
        Settings settings;
        Reactions reactions(settings);
        ScriptedMessageBoxes boxes;
        HouseholdWindow w(settings, reactions, boxes);
        w.showWindow();
        // Waits only for exposure here, since this test does not move the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setStatus(status);
        // Lets the layout react to the new status before any size is measured.
        QApplication::processEvents();
        auto* hint = w.findChild<QLabel*>(QStringLiteral("lblHinweis"));
        auto* state = w.findChild<QLabel*>(QStringLiteral("lblStatus"));
        auto* ok = w.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        // QTRY retries until the label is at least as high as its text needs at its present width,
        // because the window may still resize after further events.
        QTRY_VERIFY2(state->height() >= state->heightForWidth(state->width()),
                     qPrintable(QStringLiteral("status %1 px high, needs %2").arg(state->height()).arg(state->heightForWidth(state->width()))));
        // The hint keeps its full preferred height and does not shrink to make room for the
        // status.
        QVERIFY2(hint->height() >= hint->sizeHint().height(),
                 qPrintable(QStringLiteral("hint %1 px high, needs %2").arg(hint->height()).arg(hint->sizeHint().height())));
        // Each control lies wholly inside the window; the object name in the message tells which
        // one did not.
        for (QWidget* c : {static_cast<QWidget*>(hint), static_cast<QWidget*>(state), static_cast<QWidget*>(ok)})
            QVERIFY2(w.rect().contains(c->geometry()), qPrintable(c->objectName()));
        // Only the pairs hint and status, and status and button, are checked for overlap.
        QVERIFY(!hint->geometry().intersects(state->geometry()));
        QVERIFY(!state->geometry().intersects(ok->geometry()));
    }
};

QTEST_MAIN(TstHouseholdWindow)
#include "tst_householdwindow.moc"
