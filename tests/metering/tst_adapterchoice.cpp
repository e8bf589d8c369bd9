// Which adapter a run meters: the stored name, the stored position, and a
// first start against the real kernel's routes inside a network namespace.

#include "common/paths.h"
#include "metering/adapterchoice.h"
#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/netns.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QtTest>

#include <algorithm>

namespace {

QString stored(const QString& name)
{
    Registry hive(AppPaths::fromEnvironment().registryFolder());
    RegValue v;
    if (!hive.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, v))
        return QStringLiteral("<missing>");
    return v.text;
}

void store(const QString& name, const QString& text)
{
    Registry hive(AppPaths::fromEnvironment().registryFolder());
    hive.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
    QVERIFY(hive.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, RegValue::fromText(text)));
}

// Each adapter carries its own amount per step, so the figure names the adapter metered.
qint64 stepOf(const QString& name)
{
    if (name == QLatin1String("lo"))
        return 1000;
    if (name == QLatin1String("eth0"))
        return 20000;
    return 300000;  // ppp0
}

void trafficOnAll(EngineDesk& d)
{
    for (auto& row : d.src.rows)
        row.inOctets += quint64(stepOf(row.description));
    d.core->MeterTick();
}

// The engine over the kernel's own table, answering Yes to creating the log.
struct KernelDesk : EngineDeskWith<CaptionAnswers, NetlinkIfTableSource>
{
    explicit KernelDesk(Clock& clock) : EngineDeskWith(clock)
    {
        boxes.answers.insert(EngineDesk::createLogCaption(), MessageBoxes::Answer::Yes);
    }
    // The boxes that named `name` (the notices of a missing adapter).
    qsizetype boxesNaming(const QString& name) const
    {
        return std::count_if(boxes.texts.cbegin(), boxes.texts.cend(),
                             [&](const QString& t) { return t.contains(name); });
    }
};

// `bytes` into veth0 from its peer, then a tick.
void received(const NetNs& ns, KernelDesk& d, quint64 bytes)
{
    QString error;
    QVERIFY2(ns.pushBytes(bytes, NetNs::Direction::In, &error), qPrintable(error));
    d.core->MeterTick();
}

bool setAlias(const NetNs& ns, const QString& link, const QString& alias)
{
    // An empty alias removes it.
    return ns.ip({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("alias"), alias});
}

} // namespace

class TstAdapterChoice : public QObject
{
    Q_OBJECT

private slots:
    void storedChoice_data()
    {
        QTest::addColumn<QString>("adapChoice");  // "" = not stored
        QTest::addColumn<QString>("adapName");
        QTest::addColumn<QString>("appears");  // added to the table later, "" = none
        QTest::addColumn<QString>("metered");  // before and after it appears, "" = nothing
        QTest::addColumn<QString>("meteredLater");
        QTest::addColumn<QString>("choiceAfter");
        QTest::addColumn<QString>("nameAfter");

        // The table: lo, eth0, and ppp0 unless it appears later.
        QTest::newRow("name present, position moved") << "2" << "ppp0" << "" << "ppp0" << "ppp0" << "3" << "ppp0";
        // Position 1 is lo: the name wins, lo is never metered meanwhile.
        QTest::newRow("name absent") << "1" << "ppp0" << "absent" << "" << "" << "1" << "ppp0";
        QTest::newRow("name absent, then appears") << "1" << "ppp0" << "ppp0" << "" << "ppp0" << "3" << "ppp0";
        QTest::newRow("no name, position inside") << "2" << "" << "" << "eth0" << "eth0" << "2" << "eth0";
        QTest::newRow("no name, position past the end") << "4" << "" << "" << "" << "" << "4" << "";
    }
    void storedChoice()
    {
        QFETCH(QString, adapChoice);
        QFETCH(QString, adapName);
        QFETCH(QString, appears);
        QFETCH(QString, metered);
        QFETCH(QString, meteredLater);
        QFETCH(QString, choiceAfter);
        QFETCH(QString, nameAfter);

        TestEnv env;
        store(QStringLiteral("AdapChoice"), adapChoice);
        if (!adapName.isEmpty())
            store(QStringLiteral("AdapName"), adapName);
        FakeClock clock;
        std::vector<IfRowData> rows{adapter(1, QStringLiteral("lo")), adapter(2, QStringLiteral("eth0"))};
        if (appears.isEmpty())
            rows.push_back(adapter(3, QStringLiteral("ppp0")));
        EngineDesk d(clock, rows, MessageBoxes::Answer::No);
        QVERIFY(d.core->startUp(QString()));
        d.core->MeterTick();
        const auto figures = d.display.figures.size();
        trafficOnAll(d);
        trafficOnAll(d);
        if (metered.isEmpty()) {
            QCOMPARE(d.display.figures.size(), figures);
            QCOMPARE(stored(QStringLiteral("AdapChoice")), adapChoice);  // nothing written over it
        } else {
            QCOMPARE(d.display.figures.last().conVolRX, 2 * stepOf(metered));
        }

        if (!appears.isEmpty() && appears != QLatin1String("absent")) {
            // Re-created with a new index, as a dial-up link comes up.
            d.src.rows.push_back(adapter(9, appears));
            d.core->MeterTick();
            trafficOnAll(d);
            QCOMPARE(d.display.figures.last().conVolRX, stepOf(meteredLater));
        }
        d.core->shutDown();
        QCOMPARE(stored(QStringLiteral("AdapChoice")), choiceAfter);
        QCOMPARE(stored(QStringLiteral("AdapName")), nameAfter);
    }

    // A first start against the kernel's own table and routes: lo, veth0 up
    // (its peer in another namespace), and vethA/vethB, a pair inside.
    void firstStart_data()
    {
        QTest::addColumn<QString>("routeVia");  // "" = no default route
        QTest::addColumn<bool>("othersDown");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("default route over vethB") << "vethB" << false << "vethB";
        QTest::newRow("default route over veth0") << "veth0" << false << "veth0";
        QTest::newRow("no route: the first up, not loopback") << "" << false << "veth0";
        QTest::newRow("only lo up") << "" << true << "lo";
    }
    void firstStart()
    {
        QFETCH(QString, routeVia);
        QFETCH(bool, othersDown);
        QFETCH(QString, chosen);

        const auto ns = NetNs::fromEnvironment();
        if (!ns) {
            const QString why = NetNs::unavailableReason();
            QSKIP(qPrintable(why.isEmpty() ? QStringLiteral("not inside a test namespace") : why));
        }
        const QStringList links{QStringLiteral("veth0"), QStringLiteral("vethA"), QStringLiteral("vethB")};
        for (const QString& link : links) {
            QVERIFY(ns->ip({QStringLiteral("link"), QStringLiteral("set"), link, othersDown ? QStringLiteral("down")
                                                                                          : QStringLiteral("up")}));
        }
        for (const QString& link : links) {
            if (!othersDown)
                QVERIFY(ns->waitOperUp(link));
        }
        ns->ip({QStringLiteral("route"), QStringLiteral("flush"), QStringLiteral("default")});
        if (!routeVia.isEmpty())
            QVERIFY(ns->ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                            QStringLiteral("dev"), routeVia}));

        TestEnv env;
        ScriptedMessageBoxes boxes;
        Registry hive(AppPaths::fromEnvironment().registryFolder());
        AppRegistry app(hive, boxes);
        Settings settings;
        InitApp(settings, app, boxes);
        NetlinkIfTableSource source;
        IfTable table;
        QVERIFY(ReadIfTable(source, table));
        AdapterChoice choice(settings, app, source);
        const quint32 metered = choice.find(table).position;
        QCOMPARE(metered, quint32(settings.adapChoice()));

        QCOMPARE(settings[Key::AdapName], chosen);
        QCOMPARE(table.description(quint32(settings.adapChoice())), chosen);
        QCOMPARE(stored(QStringLiteral("AdapName")), chosen);
        QCOMPARE(stored(QStringLiteral("AdapChoice")), settings[Key::AdapChoice]);
        QVERIFY(boxes.shown.isEmpty());
    }

    // The chosen adapter is its interface's name: picking it again, an alias
    // set before or during the run, or a name stored with an alias by an
    // earlier version never lose it.
    void kernelNameKept_data()
    {
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("aliasAtStart");  // "" = none
        QTest::addColumn<QString>("during");  // "repick", or an alias set while metering
        QTest::newRow("picked again") << "veth0" << "" << "repick";
        QTest::newRow("alias set while running") << "veth0" << "" << "Uplink";
        QTest::newRow("alias at start") << "veth0" << "Uplink" << "repick";
        QTest::newRow("stored with an earlier alias") << "veth0 (Alt)" << "Neu" << "Uplink";
    }
    void kernelNameKept()
    {
        QFETCH(QString, storedName);
        QFETCH(QString, aliasAtStart);
        QFETCH(QString, during);
        const auto ns = NetNs::fromEnvironment();
        if (!ns)
            QSKIP("not inside a test namespace");
        QVERIFY(ns->ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("veth0"), QStringLiteral("up")}));
        QVERIFY(ns->waitOperUp(QStringLiteral("veth0")));
        QVERIFY(setAlias(*ns, QStringLiteral("veth0"), aliasAtStart));

        TestEnv env;
        store(QStringLiteral("AdapChoice"), QStringLiteral("1"));  // lo: the name wins
        store(QStringLiteral("AdapName"), storedName);
        FakeClock clock;
        KernelDesk d(clock);
        QVERIFY(d.core->startUp(QString()));
        d.core->MeterTick();
        received(*ns, d, 5000);
        if (during == QLatin1String("repick"))
            d.core->optionsReactions().adapterPicked(d.core->settings().adapChoice() - 1);
        else
            QVERIFY(setAlias(*ns, QStringLiteral("veth0"), during));
        received(*ns, d, 7000);
        QVERIFY(!d.display.figures.isEmpty());
        QCOMPARE(d.display.figures.last().conVolRX, qint64(12000));
        d.core->shutDown();
        QVERIFY(setAlias(*ns, QStringLiteral("veth0"), QString()));
        QCOMPARE(stored(QStringLiteral("AdapName")), QStringLiteral("veth0"));
        QCOMPARE(d.boxesNaming(QStringLiteral("veth0")), 0);
    }

    // A chosen adapter that is not there is said: in the information
    // window's note while it is missing, and once in a run as a notice when
    // it goes while metered (a dial-up link not up yet at start is no news,
    // its going later is).
    void missingAdapterSaid_data()
    {
        QTest::addColumn<bool>("presentAtStart");
        QTest::addColumn<int>("notices");
        QTest::newRow("goes while metered") << true << 1;
        QTest::newRow("absent at start") << false << 0;
    }
    void missingAdapterSaid()
    {
        QFETCH(bool, presentAtStart);
        QFETCH(int, notices);
        const auto ns = NetNs::fromEnvironment();
        if (!ns)
            QSKIP("not inside a test namespace");
        const QString name = QStringLiteral("vethM");
        const auto removePair = [&] {
            return ns->ip({QStringLiteral("link"), QStringLiteral("del"), name});
        };
        QString error;
        if (presentAtStart)
            QVERIFY2(ns->addVethPair(name, QStringLiteral("vethN"), true, &error), qPrintable(error));

        TestEnv env;
        store(QStringLiteral("AdapName"), name);
        FakeClock clock;
        KernelDesk d(clock);
        QSignalSpy note(d.core.get(), &AppCore::adapterMissingChanged);
        QVERIFY(d.core->startUp(QString()));
        d.core->MeterTick();
        if (presentAtStart) {
            QVERIFY(note.isEmpty());
            QVERIFY(removePair());
            d.core->MeterTick();
        }
        QCOMPARE(note.size(), 1);
        QVERIFY(note.last().at(0).toString().contains(name));
        d.core->MeterTick();
        QCOMPARE(note.size(), 1);  // said when it changes, not at every tick
        QCoreApplication::processEvents();
        QCOMPARE(d.boxesNaming(name), notices);

        // Back (as a dial-up link comes up): the note goes; gone again, no second notice.
        QVERIFY2(ns->addVethPair(name, QStringLiteral("vethN"), true, &error), qPrintable(error));
        d.core->MeterTick();
        QCOMPARE(note.size(), 2);
        QVERIFY(note.last().at(0).toString().isEmpty());
        QVERIFY(removePair());
        d.core->MeterTick();
        QCOMPARE(note.size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(d.boxesNaming(name), 1);  // once in a run
        d.core->shutDown();
        QCOMPARE(stored(QStringLiteral("AdapName")), name);
    }

    void initTestCase()
    {
        const auto ns = NetNs::fromEnvironment();
        if (!ns)
            return;
        QString error;
        QVERIFY2(ns->addVethPair(QStringLiteral("vethA"), QStringLiteral("vethB"), true, &error), qPrintable(error));
    }
};

int main(int argc, char** argv)
{
    return NetNs::runInside(argc, argv, [](int c, char** v) {
        QCoreApplication app(c, v);
        TstAdapterChoice test;
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_adapterchoice.moc"
