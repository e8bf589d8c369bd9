// Notifications against a real server: dunst on an X server and a private
// session bus of the test's own, read back with dunstctl; and the ways the
// desktop falls back to where no server answers.

#include "forecast/desktop/desktopnotifier.h"
#include "forecast/notifier.h"
#include "support/dunst.h"
#include "support/faketimedate1.h"
#include "support/xserver.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const Notice eighty{QStringLiteral("Freivolumen zu 80 % verbraucht"),
                    QStringLiteral("80 % des Freivolumens verbraucht: 8200,00 MB von 10240,00 MB. <b>&</b>"), false};
const Notice full{QStringLiteral("Freivolumen aufgebraucht"),
                  QStringLiteral("100 % des Freivolumens verbraucht: 10600,00 MB von 10240,00 MB."), true};

} // namespace

class TstNotifications : public QObject
{
    Q_OBJECT

private slots:
    void realServer()
    {
        if (const QString why = XServer::unavailableReason() + Dunst::unavailableReason(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QString error;
        XServer x;
        QVERIFY2(x.start({}, &error), qPrintable(error));
        PrivateBus bus;
        QVERIFY2(bus.start(&error), qPrintable(error));
        Dunst dunst;
        QVERIFY2(dunst.start(x, bus, &error), qPrintable(error));

        DBusNotifier notifier(bus.connection(), QStringLiteral("pegelwart"), QStringLiteral("pegelwart"));
        QSignalSpy delivered(&notifier, &DBusNotifier::delivered);
        QSignalSpy unavailable(&notifier, &DBusNotifier::unavailable);
        QSignalSpy open(&notifier, &Notifier::openViewerRequested);

        notifier.notify(eighty);
        QVERIFY(delivered.wait(10000));
        QVERIFY(notifier.capabilities().contains(QStringLiteral("actions")));
        const uint id = delivered.at(0).at(0).toUInt();
        QVERIFY(id != 0);
        QCOMPARE(dunst.displayedCount(), 1);

        // The next notice takes the place of the one shown.
        notifier.notify(full);
        QVERIFY(delivered.wait(10000));
        QCOMPARE(delivered.at(1).at(0).toUInt(), id);
        QCOMPARE(dunst.displayedCount(), 1);

        // Its action opens the viewer.
        QVERIFY(dunst.invokeAction());
        QVERIFY(open.wait(10000));

        QVERIFY(dunst.closeAll());
        QTRY_COMPARE_WITH_TIMEOUT(notifier.shownId(), 0u, 10000);
        const QList<Dunst::Entry> history = dunst.history(&error);
        QVERIFY2(!history.isEmpty(), qPrintable(error));
        const Dunst::Entry& e = history.first();
        QCOMPARE(e.id, id);
        QCOMPARE(e.appName, QStringLiteral("Pegelwart"));
        QCOMPARE(e.summary, full.summary);
        QCOMPARE(e.body, full.body);
        QCOMPARE(e.urgency, QStringLiteral("CRITICAL"));
        QCOMPARE(e.category, QStringLiteral("network"));
        // Replaced, not stacked: nothing else was ever shown.
        QCOMPARE(history.size(), 1);
        QCOMPARE(unavailable.size(), 0);

        // Closed by the user: the next notice is a new one, shown as sent (the
        // markup-looking text as plain text), with normal urgency.
        notifier.notify(eighty);
        QVERIFY(delivered.wait(10000));
        QVERIFY(delivered.last().at(0).toUInt() != id);
        QVERIFY(dunst.closeAll());
        const Dunst::Entry latest = dunst.history().first();
        QCOMPARE(latest.urgency, QStringLiteral("NORMAL"));
        QCOMPARE(latest.body, eighty.body);

        // The server goes away: the notice comes back for the desktop to show.
        dunst.stop();
        notifier.notify(full);
        QVERIFY(unavailable.wait(10000));
        QCOMPARE(unavailable.last().at(0).value<Notice>(), full);
    }

    // No server on the bus, and no bus at all: the tray's balloon, else one window.
    void noServer()
    {
        PrivateBus bus;
        QString error;
        if (!bus.start(&error))
            QSKIP(qPrintable(error));
        for (const QDBusConnection& connection :
             {bus.connection(), QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                               QStringLiteral("pw-no-bus"))}) {
            DBusNotifier server(connection, QStringLiteral("pegelwart"), QStringLiteral("pegelwart"));
            QList<Notice> balloons;
            bool haveTray = true;
            DesktopNotifier desktop(server, [&](const Notice& n) {
                if (haveTray)
                    balloons << n;
                return haveTray;
            });
            QSignalSpy open(&desktop, &Notifier::openViewerRequested);

            desktop.notify(eighty);
            QTRY_COMPARE_WITH_TIMEOUT(balloons.size(), 1, 10000);
            QCOMPARE(balloons.first(), eighty);
            QVERIFY(!desktop.noticeWindow());

            haveTray = false;
            desktop.notify(eighty);
            QTRY_VERIFY_WITH_TIMEOUT(desktop.noticeWindow() && desktop.noticeWindow()->isVisible(), 10000);
            desktop.notify(full);
            QTRY_COMPARE_WITH_TIMEOUT(desktop.noticeWindow()->findChild<QLabel*>(QStringLiteral("lblWarnung"))->text(),
                                      full.body, 10000);
            QDialog* window = desktop.noticeWindow();
            QVERIFY(!window->isModal());
            QCOMPARE(window->windowTitle(), QStringLiteral("Pegelwart: Freivolumen aufgebraucht"));
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdVerbindungen")), Qt::LeftButton);
            QCOMPARE(open.size(), 1);
            QVERIFY(!window->isVisible());
        }
    }
};

QTEST_MAIN(TstNotifications)
#include "tst_notifications.moc"
