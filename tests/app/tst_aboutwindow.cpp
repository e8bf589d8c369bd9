// frmAbout as the main window's "About" opens it.

#include "support/programdesk.h"
#include "support/testenv.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

// Opens the About window through the main window's button and checks its texts and how closing and
// reopening it behave.
class TstAboutWindow : public QObject
{
    Q_OBJECT

private slots:
    void openedTwiceIsOneWindow();
};

void TstAboutWindow::openedTwiceIsOneWindow()
{
    TestEnv env;
    ProgramDesk d;
    auto* cmdAbout = d.child<QPushButton>(d.main(), "cmdAbout");
    cmdAbout->click();
    cmdAbout->click();
    // Counts the visible top-level windows named "frmAbout", so two clicks must leave exactly one
    // such window.
    const auto windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget* w) { return w->objectName() == QLatin1String("frmAbout") && w->isVisible(); }),
             1);
    AboutWindow& a = d.program->aboutWindow();
    QCOMPARE(a.windowTitle(), QStringLiteral("About..."));
    QCOMPARE(d.child<QLabel>(a, "lblPegelwart")->text(), QStringLiteral("Pegelwart 0.87"));
    QVERIFY(d.child<QLabel>(a, "lblName")->text().startsWith(QStringLiteral(" by ")));
    QVERIFY(d.child<QPlainTextEdit>(a, "txtAbout")->toPlainText().startsWith(QStringLiteral("Nun, was soll ich sagen ?\n")));
    // cmdExit only hides the window. The same object, reached by reference, shows again at the
    // next click.
    d.child<QPushButton>(a, "cmdExit")->click();
    QVERIFY(!a.isVisible());
    cmdAbout->click();
    QVERIFY(a.isVisible());
}

QTEST_MAIN(TstAboutWindow)
#include "tst_aboutwindow.moc"
