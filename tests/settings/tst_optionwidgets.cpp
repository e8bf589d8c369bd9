// The keyboard in the Options window's fields: editing keys as X11 delivers
// them, the clipboard, the typing filter's rule for characters, and Up/Down
// stepping a field like the spinner beside it.

#include "settings/desktop/optionwidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWidget>

using OptionsDesktop::Field;
using OptionsDesktop::UpDown;

// Lets TextSetting be a test data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(TextSetting)

namespace {

// One key as a user presses it: X11 gives Delete the text "\x7f", Backspace "\b".
struct Press
{
    // A Qt::Key value, possibly an uppercase character code.
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // The text the key event carries: the typed character, the X11 text of Delete or Backspace, or
    // empty.
    QString text;
};

QString x11Text(int key)
{
    switch (key) {
    case Qt::Key_Delete:
        return QStringLiteral("\x7f");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    default:
        break;
    }
    // Other keys carry no text, so the field receives no character from them.
    return {};
}

// "Home Del Del 9": names of keys, or a single character typed as such.
QList<Press> keys(const QString& script)
{
    static const QHash<QString, int> named = {
        {QStringLiteral("Home"), Qt::Key_Home},     {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("Left"), Qt::Key_Left},     {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Del"), Qt::Key_Delete},    {QStringLiteral("BS"), Qt::Key_Backspace},
        {QStringLiteral("Up"), Qt::Key_Up},         {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Ins"), Qt::Key_Insert}};
    QList<Press> out;
    // Words are separated by spaces, and empty words are skipped. Each word is a copy, so its
    // prefixes can be stripped.
    for (QString word : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Qt::KeyboardModifiers mods;
        // Ctrl+ is tested before Shift+, so "Ctrl+Shift+X" sets both modifiers, while
        // "Shift+Ctrl+X" strips only Shift+ and leaves "Ctrl+X".
        for (const auto& [prefix, mod] : {std::pair{QStringLiteral("Ctrl+"), Qt::ControlModifier},
                                          std::pair{QStringLiteral("Shift+"), Qt::ShiftModifier}}) {
            if (word.startsWith(prefix)) {
                mods |= mod;
                word.remove(0, prefix.size());
            }
        }
        if (named.contains(word)) {
            const int k = named.value(word);
            // A named key keeps its modifiers, as with "Shift+End" or "Shift+Ins".
            out.append({k, mods, x11Text(k)});
        } else if (mods & Qt::ControlModifier) {
            // With Ctrl, the first letter gives the key, so "Ctrl+c" becomes Qt::Key_C, and no
            // text is sent.
            out.append({Qt::Key_A + (word.at(0).toUpper().unicode() - 'A'), mods, QString()});
        } else {
            const QChar c = word.at(0);
            // A digit maps to Key_0 plus its value. Any other character uses its uppercase code,
            // so ',' gives Qt::Key_Comma. The whole word is the text.
            out.append({c.isDigit() ? Qt::Key_0 + c.digitValue() : int(c.toUpper().unicode()), mods, word});
        }
    }
    return out;
}

} // namespace

class TstOptionWidgets : public QObject
{
    Q_OBJECT

private slots:
    void editingKeys_data();
    void editingKeys();
    void upDownStepsLikeTheSpinner_data();
    void upDownStepsLikeTheSpinner();
};

void TstOptionWidgets::editingKeys_data()
{
    QTest::addColumn<TextSetting>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("after");
    const auto row = [](const char* name, TextSetting f, const char* before, const char* script, const char* after) {
        QTest::newRow(name) << f << QString::fromUtf8(before) << QString::fromLatin1(script)
                            << QString::fromUtf8(after);
    };
    row("Delete from the start", TextSetting::AbTag, "1.", "Home Del Del 9", "9");
    row("Backspace at the end", TextSetting::ReadIfInt, "500", "End BS", "50");
    row("arrows move inside", TextSetting::GrundGeb, "12,50", "End Left Left Left BS 7", "17,50");
    // Once the comma has been removed, it counts as the field's first comma again.
    row("removed comma may come back", TextSetting::GrundGeb, "12,50", "End Left Left BS ,", "12,50");
    row("Shift+End selects, Delete removes", TextSetting::PreisMB, "0,050", "Home Right Shift+End Del", "0");
    row("copy, delete all, paste", TextSetting::FreiVol, "2048", "Ctrl+A Ctrl+C Del Ctrl+V", "2048");
    row("cut and paste back", TextSetting::BAKInt, "30", "Ctrl+A Ctrl+X Ctrl+V", "30");
    row("Shift+Delete cuts, Shift+Insert pastes", TextSetting::PreisMB, "0,05", "Ctrl+A Shift+Del Shift+Ins",
        "0,05");
    // The typing filter keeps its rule for characters.
    row("letters and signs stay out", TextSetting::FreiVol, "", "1 a - 2 e", "12");
    row("second comma stays out", TextSetting::FreiVol, "1,5", "End , 2", "1,52");
    row("comma stays out of whole fields", TextSetting::BAKInt, "", "1 , 2", "12");
    row("typing limit", TextSetting::BAKInt, "", "1 2 3", "12");
    // In a tariff field, the arrow keys neither step nor alter the text.
    row("Up/Down do nothing in a tariff field", TextSetting::GrundGeb, "5,00", "Up Down", "5,00");
}

void TstOptionWidgets::editingKeys()
{
    QFETCH(TextSetting, field);
    QFETCH(QString, before);
    QFETCH(QString, script);
    QFETCH(QString, after);
    QWidget window;
    Field f(field, &window);
    f.setText(before);
    // The host window must be exposed before the field can take the focus.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    f.setFocus();
    // The clipboard is cleared, so a paste inserts only what the script copied or cut.
    QApplication::clipboard()->clear();
    for (const Press& k : keys(script)) {
        // Sending press and release by hand carries the X11 text, which keyClick would not.
        QTest::sendKeyEvent(QTest::Press, &f, Qt::Key(k.key), k.text, k.modifiers);
        QTest::sendKeyEvent(QTest::Release, &f, Qt::Key(k.key), k.text, k.modifiers);
    }
    QCOMPARE(f.text(), after);
}

void TstOptionWidgets::upDownStepsLikeTheSpinner_data()
{
    QTest::addColumn<TextSetting>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QList<int>>("spun");
    // Each row also lists the values that onSpun reports, in order.
    QTest::newRow("billing day up keeps its dot") << TextSetting::AbTag << "15." << "Up" << "16." << QList<int>{16};
    // The second Up finds 31 already reached and reports nothing.
    QTest::newRow("billing day stops at 31") << TextSetting::AbTag << "30." << "Up Up" << "31." << QList<int>{31};
    QTest::newRow("sampling interval down by 100")
        << TextSetting::ReadIfInt << "500" << "Down Down" << "300" << QList<int>{400, 300};
    // At the minimum of 100, Down changes nothing and reports nothing.
    QTest::newRow("sampling interval stops at 100") << TextSetting::ReadIfInt << "100" << "Down" << "100"
                                                    << QList<int>{};
    // The second Up reaches 60; the first step is 59 to 60, and the second is stopped at the
    // bound.
    QTest::newRow("backup interval up") << TextSetting::BAKInt << "59" << "Up Up" << "60" << QList<int>{60};
}

void TstOptionWidgets::upDownStepsLikeTheSpinner()
{
    QFETCH(TextSetting, field);
    QFETCH(QString, before);
    QFETCH(QString, script);
    QFETCH(QString, after);
    QFETCH(QList<int>, spun);
    QWidget window;
    Field f(field, &window);
    // The UpDown is tied to the field f, whose text it steps.
    UpDown upDown(f, &window);
    QList<int> values;
    // Records each value that a step reports.
    upDown.onSpun = [&values](int v) { values << v; };
    f.setText(before);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    f.setFocus();
    // Only the key is sent; Up and Down carry no text.
    for (const Press& k : keys(script))
        QTest::keyClick(&f, Qt::Key(k.key));
    QCOMPARE(f.text(), after);
    QCOMPARE(values, spun);
    QVERIFY(f.hasFocus()); // stepping leaves the focus (and the field's check) where it was
}

QTEST_MAIN(TstOptionWidgets)
#include "tst_optionwidgets.moc"
