// Names and words from outside (a router's or an interface's description, an
// alias, another PC's name, a server's message) on every surface of the
// program that can carry them: the message boxes, the alert window and the
// household status lines show them as written, markup and all, never as a
// link or as formatted text.

#include "app/qtmessageboxes.h"
#include "forecast/desktop/desktopnotifier.h"
#include "forecast/desktop/forecastwindow.h"
#include "forecast/notifier.h"
#include "household/desktop/householdwindow.h"
#include "household/householdtypes.h"
#include "support/programdesk.h"
#include "support/testenv.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {

// What the user (and a screen reader) gets from the label: its text, or the
// text its markup renders to.
QString shownText(const QLabel* label)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label));
    return a ? a->text(QAccessible::Name) : QString();
}

bool rendersMarkup(const QLabel* label)
{
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The text of the box QtMessageBoxes opens for `text`, as shown.
QString shownInBox(const QString& text, bool* markup)
{
    QString shown;
    QTimer::singleShot(0, qApp, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        const auto closer = qScopeGuard([box] { box->done(0); });
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown = shownText(label);
            *markup = rendersMarkup(label);
        }
    });
    QtMessageBoxes boxes;
    boxes.inform(text, programTitle(), MessageBoxes::Icon::Exclamation);
    return shown;
}

} // namespace

class TstOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void shownAsWritten_data();
    void shownAsWritten();
};

void TstOutsideText::shownAsWritten_data()
{
    QTest::addColumn<QString>("outside");
    QTest::newRow("router name with a link") << QStringLiteral("Router: <a href=\"http://x\">x</a>");
    QTest::newRow("interface alias with markup")
        << QStringLiteral("eth0 (<b>Uplink</b><a href=\"http://x.example/\">hier</a>)");
    QTest::newRow("PC name with an image") << QStringLiteral("<img src=\"/etc/passwd\">Kinderzimmer</img>");
    QTest::newRow("server message with a table") << QStringLiteral("FATAL: <table><tr><td>x</td></tr></table> &amp;");
}

void TstOutsideText::shownAsWritten()
{
    QFETCH(QString, outside);
    TestEnv env;

    // The box the engine opens when the metered adapter goes, with the
    // description the table (or the router) gave it.
    ProgramDesk d({adapter(1, QStringLiteral("lo")), adapter(2, outside)}, {{QStringLiteral("AdapName"), outside}});
    d.core().MeterTick();
    d.src.rows.pop_back();
    d.core().MeterTick();
    QTRY_COMPARE_WITH_TIMEOUT(d.boxes.shown.size(), 1, 5000);
    const QString gone = d.boxes.shown.first().text;
    QVERIFY2(gone.contains(outside), qPrintable(gone));
    bool markup = true;
    QCOMPARE(shownInBox(gone, &markup), gone);
    QVERIFY(!markup);

    // The box the engine opens when the household's server refuses, in the server's words.
    HouseholdStatus refused;
    refused.state = HouseholdState::Refused;
    refused.detail = outside;
    const QString serverSaid = householdProblemText(refused, QStringLiteral("nas"));
    QVERIFY(serverSaid.contains(outside));
    markup = true;
    QCOMPARE(shownInBox(serverSaid, &markup), serverSaid);
    QVERIFY(!markup);

    // The household's status line in "Prognose" and in "Gemeinsames Protokoll".
    const QString status = QStringLiteral("Gemeinsames Protokoll: ") + outside;
    d.program->forecastWindow().setSharedLogStatus(status);
    d.program->householdWindow().setStatus(status);
    for (QWidget* window : {static_cast<QWidget*>(&d.program->forecastWindow()),
                            static_cast<QWidget*>(&d.program->householdWindow())}) {
        const auto* label = window->findChild<QLabel*>(window == &d.program->forecastWindow()
                                                            ? QStringLiteral("lblProtokoll")
                                                            : QStringLiteral("lblStatus"));
        QVERIFY(label);
        QCOMPARE(shownText(label), status);
        QVERIFY(!rendersMarkup(label));
    }

    // The alert window, where there is neither a notification server nor a tray.
    DBusNotifier server(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                      QStringLiteral("pw-outside-no-bus")),
                        QStringLiteral("pegelwart"), QStringLiteral("pegelwart"));
    DesktopNotifier desktop(server, [](const Notice&) { return false; });
    const Notice notice{QStringLiteral("Freivolumen zu 80 % verbraucht"), QStringLiteral("Haushalt: ") + outside, false};
    desktop.notify(notice);
    QTRY_VERIFY_WITH_TIMEOUT(desktop.noticeWindow() && desktop.noticeWindow()->isVisible(), 10000);
    const auto* body = desktop.noticeWindow()->findChild<QLabel*>(QStringLiteral("lblWarnung"));
    QVERIFY(body);
    QCOMPARE(shownText(body), notice.body);
    QVERIFY(!rendersMarkup(body));
    desktop.noticeWindow()->hide();
}

QTEST_MAIN(TstOutsideText)
#include "tst_outsidetext.moc"
