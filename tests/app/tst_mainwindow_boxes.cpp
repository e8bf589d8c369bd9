/*
 * Tests QtMessageBoxes against real QMessageBox widgets under the German interface. Each check
 * runs from a zero-delay timer that fires inside the box's own modal loop. That callback finds the
 * box as the active modal widget, inspects it, then answers it by a click or Escape so the
 * blocking show call can return. The second test nests such timers to record which boxes are open
 * at each step while an identical Critical notice is repeated.
 */
#include "app/germanlocale.h"
#include "app/qtmessageboxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(MessageBoxes::Icon)
Q_DECLARE_METATYPE(MessageBoxes::Buttons)
Q_DECLARE_METATYPE(MessageBoxes::Answer)

namespace {

// Removes every '&' so a mnemonic label such as "&Ja" compares equal to "Ja".
QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

class TstMainWindowBoxes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void show_data();
    void show();
    void identicalNoticeIsNotStacked();
};

void TstMainWindowBoxes::initTestCase()
{
    // Must succeed before any box opens, because the rows in show_data expect the German button
    // labels "Ja" and "Nein".
    QVERIFY(useGermanInterface(*QCoreApplication::instance()));
}

void TstMainWindowBoxes::show_data()
{
    QTest::addColumn<MessageBoxes::Icon>("icon");
    QTest::addColumn<MessageBoxes::Buttons>("buttons");
    QTest::addColumn<bool>("systemModal");
    QTest::addColumn<QStringList>("buttonTexts");
    QTest::addColumn<QString>("press"); // a button's text, or "Escape"
    // Kept as an int and compared with int(box->icon()), so each row names the QMessageBox icon
    // the MessageBoxes icon must map to.
    QTest::addColumn<int>("qtIcon");
    QTest::addColumn<MessageBoxes::Answer>("answer");

    using I = MessageBoxes::Icon;
    using B = MessageBoxes::Buttons;
    using A = MessageBoxes::Answer;
    const QStringList yesNo{QStringLiteral("Ja"), QStringLiteral("Nein")};
    const QStringList ok{QStringLiteral("OK")};
    QTest::newRow("question, Ja") << I::Question << B::YesNo << false << yesNo << "Ja"
                                  << int(QMessageBox::Question) << A::Yes;
    QTest::newRow("question, Nein") << I::Question << B::YesNo << false << yesNo << "Nein"
                                    << int(QMessageBox::Question) << A::No;
    // Escape on a Yes/No box has to come back as No.
    QTest::newRow("question, Escape counts as No")
        << I::Question << B::YesNo << false << yesNo << "Escape" << int(QMessageBox::Question) << A::No;
    QTest::newRow("stop, system-modal")
        << I::Critical << B::Ok << true << ok << "OK" << int(QMessageBox::Critical) << A::Ok;
    QTest::newRow("exclamation") << I::Exclamation << B::Ok << false << ok << "OK"
                                 << int(QMessageBox::Warning) << A::Ok;
    // On a box with only OK, Escape still yields Ok.
    QTest::newRow("information") << I::Information << B::Ok << false << ok << "Escape"
                                 << int(QMessageBox::Information) << A::Ok;
}

void TstMainWindowBoxes::show()
{
    QFETCH(MessageBoxes::Icon, icon);
    QFETCH(MessageBoxes::Buttons, buttons);
    QFETCH(bool, systemModal);
    QFETCH(QStringList, buttonTexts);
    QFETCH(QString, press);
    QFETCH(int, qtIcon);
    QFETCH(MessageBoxes::Answer, answer);

    const QString text = QStringLiteral("Wollen Sie den Pegelwart wirklich beenden ?\n"
                                        "Es werden dann keine Verbindungen mehr protokolliert !");
    // Set only from inside the box's loop, so the QVERIFY after show fails if show returned
    // without ever opening a modal box.
    bool seen = false;
    // Runs once the box's own event loop is up.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failing QVERIFY or QCOMPARE here returns from the lambda only; the guard below then
        // closes the box so show can return and the failure is reported.
        QVERIFY(box);
        seen = true;
        // A failed check below must not leave the box waiting for an answer.
        const auto closer = qScopeGuard([box] {
            if (box->isVisible())
                box->done(0);
        });
        QCOMPARE(box->text(), text);
        QCOMPARE(box->windowTitle(), QStringLiteral("Pegelwart"));
        QCOMPARE(int(box->icon()), qtIcon);
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        // Both kinds of box are application-modal; only a system-modal request adds the
        // stay-on-top flag.
        QCOMPARE(bool(box->windowFlags() & Qt::WindowStaysOnTopHint), systemModal);
        QStringList shown;
        for (QAbstractButton* b : box->buttons())
            shown << plain(b->text());
        // Both lists are sorted so the on-screen order of the buttons does not matter.
        shown.sort();
        QStringList wanted = buttonTexts;
        wanted.sort();
        QCOMPARE(shown, wanted);
        if (press == QStringLiteral("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // If no label matches press, nothing is clicked and the guard closes the box with done(0)
        // instead.
        for (QAbstractButton* b : box->buttons())
            if (plain(b->text()) == press)
                b->click();
    });

    // show blocks in the box's event loop until the timer callback answers it.
    QtMessageBoxes boxes;
    const MessageBoxes::Answer got =
        boxes.show(text, QStringLiteral("Pegelwart"), icon, buttons, systemModal);
    QVERIFY(seen);
    QCOMPARE(got, answer);
}

namespace {

// Collects the visible top-level message boxes, which lets the test count how many are stacked at
// once.
QList<QMessageBox*> openBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

} // namespace

// A lasting fault repeats its notice from the timers that run while the box
// waits: the same notice opens once, another one and a question still open.
void TstMainWindowBoxes::identicalNoticeIsNotStacked()
{
    using I = MessageBoxes::Icon;
    using B = MessageBoxes::Buttons;
    const QString full = QStringLiteral("Error creating Registry-Key !");
    const QString caption = QStringLiteral("ERROR !");
    QtMessageBoxes boxes;
    QStringList seen; // the boxes open at each step, by text
    // Appends one entry per call: the open boxes' texts, sorted and joined with '|'.
    const auto snapshot = [&] {
        QStringList texts;
        for (QMessageBox* box : openBoxes())
            texts << box->text();
        texts.sort();
        seen << texts.join(QLatin1Char('|'));
    };

    QTimer::singleShot(0, this, [&] {
        snapshot();
        // Same caption and text: back at once, nothing new on screen.
        QCOMPARE(boxes.show(full, caption, I::Critical, B::Ok), MessageBoxes::Answer::Ok);
        snapshot();
        // Another notice, and a question with the same text, do open on top.
        QTimer::singleShot(0, this, [&] {
            snapshot();
            QTimer::singleShot(0, this, [&] {
                snapshot();
                QApplication::activeModalWidget()->close(); // the question: No
            });
            // A question with the same text and caption as the open Critical notice is not
            // suppressed; the inner timer closes it, which counts as No.
            QCOMPARE(boxes.show(full, caption, I::Question, B::YesNo), MessageBoxes::Answer::No);
            QApplication::activeModalWidget()->close(); // the other notice
        });
        // Blocks until the callback one level down closes this second notice after the question
        // returns.
        boxes.show(QStringLiteral("Beim Speichern der Verbindungsdaten ist ein Fehler aufgetreten !"),
                   QStringLiteral("Fehler !"), I::Exclamation, B::Ok);
        QApplication::activeModalWidget()->close(); // the first notice
    });
    QCOMPARE(boxes.show(full, caption, I::Critical, B::Ok), MessageBoxes::Answer::Ok);
    const QString other = QStringLiteral("Beim Speichern der Verbindungsdaten ist ein Fehler aufgetreten !");
    const auto open = [](QStringList texts) {
        texts.sort();
        return texts.join(QLatin1Char('|'));
    };
    // Traced: the outer notice alone gives "full" twice (before and after the repeated show
    // returns at once), then the Exclamation box adds other, then the question adds a second full,
    // so there are four entries.
    QCOMPARE(seen, (QStringList{full, full, open({full, other}), open({full, full, other})}));

    // Once closed, the notice opens again.
    bool again = false;
    QTimer::singleShot(0, this, [&] {
        // Once every box is closed, showing the same notice again opens exactly one box, so the
        // suppression lasts only while an identical box is open.
        again = openBoxes().size() == 1;
        QApplication::activeModalWidget()->close();
    });
    boxes.show(full, caption, I::Critical, B::Ok);
    QVERIFY(again);
}

QTEST_MAIN(TstMainWindowBoxes)
#include "tst_mainwindow_boxes.moc"
