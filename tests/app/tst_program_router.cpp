// The router as the program meters it, against the scripted gateway on the
// loopback: chosen by name, it is searched for at the start and metered once
// found; the information window shows the router's own text, the tooltip a
// line while it does not answer; the Options window searches for it and
// lists it when found; the poll interval is a setting of its own.

#include "app/program.h"
#include "router/routerclient.h"
#include "router/routersettings.h"
#include "support/igdresponder.h"
#include "support/programdesk.h"
#include "support/testenv.h"

#include <QComboBox>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;

namespace {

struct Gateway
{
    FakeClock clock;
    IgdResponder igd;
    std::unique_ptr<RouterClient> client;

    bool start(QString* error)
    {
        if (!igd.start({{QStringLiteral("rx"), 1000.0}, {QStringLiteral("tx"), 2000.0}}, error))
            return false;
        client = std::make_unique<RouterClient>(clock, igd.quickClient());
        return true;
    }
};

QStringList items(const QComboBox* box)
{
    QStringList l;
    for (int i = 0; i < box->count(); ++i)
        l << box->itemText(i);
    return l;
}

} // namespace

class TstProgramRouter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("needs python3 for the scripted gateway");
    }

    void chosenRouterIsMetered()
    {
        TestEnv env;
        Gateway g;
        QString error;
        QVERIFY2(g.start(&error), qPrintable(error));
        ProgramDesk d({adapter(2, QStringLiteral("eth0"))}, {{QStringLiteral("AdapName"), QStringLiteral("Router: Testbox")},
                                                            {QStringLiteral("RouterInt"), QStringLiteral("1")},
                                                            {QStringLiteral("HideToTray"), QStringLiteral("1")}},
                      g.client.get());
        d.main().goToTray();
        QVERIFY(g.client->active());
        QVERIFY(QTest::qWaitFor([&] { return g.client->counters().hasReading(); }, 8000));

        g.igd.set({{QStringLiteral("rx"), 3.0 * 1048576 + 1000}, {QStringLiteral("tx"), 2000.0}});
        QVERIFY(QTest::qWaitFor([&] { return g.client->counters().rx() == 3 * 1048576; }, 8000));
        d.core().MeterTick();
        QCOMPARE(d.tray.toolTip, QStringLiteral("Aktuell: 3,00 MB / 0,00 € - Heute : 3,00 MB / 0,00 € "));
        const QString info = d.program->ifInfoWindow().infoText();
        QVERIFY2(info.startsWith(QStringLiteral("Router: Testbox\r\nHersteller: Testwerk\r\n")), qPrintable(info));
        QVERIFY(info.contains(QStringLiteral("Zähler: 32 Bit")));

        // Not answering: the tooltip says since when, without waiting for a tick.
        g.igd.set({{QStringLiteral("soap"), QStringLiteral("down")}});
        QVERIFY(QTest::qWaitFor([&] { return d.tray.toolTip.contains(QLatin1Char('\n')); }, 8000));
        QCOMPARE(d.tray.toolTip, QStringLiteral("Aktuell: 3,00 MB / 0,00 € - Heute : 3,00 MB / 0,00 € \n"
                                                "Router antwortet nicht seit 12:00:00"));
        QVERIFY(d.program->ifInfoWindow().infoText().endsWith(
            QStringLiteral("Zustand: Router antwortet nicht seit 12:00:00")));
    }

    // Not chosen: nothing on the network at the start; the Options window
    // searches, lists the router once found, and picking it meters it.
    void optionsWindowOffersTheRouter()
    {
        TestEnv env;
        Gateway g;
        QString error;
        QVERIFY2(g.start(&error), qPrintable(error));
        ProgramDesk d({adapter(1, QStringLiteral("lo")), adapter(2, QStringLiteral("eth0"))},
                      {{QStringLiteral("AdapName"), QStringLiteral("eth0")}}, g.client.get());
        QVERIFY(!g.client->active());
        QTest::qWait(300);
        QVERIFY(!g.client->found());

        emit d.main().cmdOptionsClicked();
        auto* list = d.child<QComboBox>(d.options(), "cbxAdapter");
        QVERIFY(list);
        QVERIFY(QTest::qWaitFor([&] { return list->count() == 3; }, 8000));
        QCOMPARE(items(list), (QStringList{QStringLiteral("lo"), QStringLiteral("eth0"), QStringLiteral("Router: Testbox")}));
        QCOMPARE(list->currentText(), QStringLiteral("eth0"));
        QVERIFY(!g.client->active());

        list->setCurrentIndex(2);
        emit list->activated(2);
        d.core().MeterTick();
        QCOMPARE(d.core().settings()[Key::AdapName], QStringLiteral("Router: Testbox"));
        QVERIFY(g.client->active());
        QCOMPARE(ProgramDesk::stored(QStringLiteral("AdapName")), QStringLiteral("Router: Testbox"));
    }

    // RouterInt in seconds, written with its default; a value that would let
    // a wrap at 1 Gbit/s pass unseen (or poll without pause) is not taken.
    void pollIntervalSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("pollMs");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("missing") << QString() << 5000 << QStringLiteral("5");
        QTest::newRow("2 s") << QStringLiteral("2") << 2000 << QStringLiteral("2");
        QTest::newRow("15 s, the slowest") << QStringLiteral("15") << 15000 << QStringLiteral("15");
        QTest::newRow("16 s") << QStringLiteral("16") << 5000 << QStringLiteral("16");
        QTest::newRow("0") << QStringLiteral("0") << 5000 << QStringLiteral("0");
        QTest::newRow("not a number") << QStringLiteral("5s") << 5000 << QStringLiteral("5s");
    }
    void pollIntervalSetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, pollMs);
        QFETCH(QString, storedAfter);
        TestEnv env;
        FakeClock clock;
        // Nowhere to search: the router is not chosen and stays off the network.
        RouterClient client(clock);
        std::vector<std::pair<QString, QString>> values{{QStringLiteral("AdapName"), QStringLiteral("eth0")}};
        if (!stored.isNull())
            values.emplace_back(QStringLiteral("RouterInt"), stored);
        ProgramDesk d({adapter(2, QStringLiteral("eth0"))}, values, &client);
        QCOMPARE(client.pollInterval(), std::chrono::milliseconds(pollMs));
        QVERIFY(!client.active());
        QCOMPARE(ProgramDesk::stored(QStringLiteral("RouterInt")), storedAfter);
    }
};

QTEST_MAIN(TstProgramRouter)
#include "tst_program_router.moc"
