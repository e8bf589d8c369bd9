// The router client against a scripted gateway on the loopback: finding it,
// 32- and 64-bit counters, stuck and impossible counters, answers that are
// malformed, huge, slow or point elsewhere, another device answering first,
// and the router as a row of the interface table.

#include "router/routerclient.h"
#include "router/routerinfo.h"
#include "router/routeriftablesource.h"
#include "support/fakeclock.h"
#include "support/igdresponder.h"
#include "support/scriptediftable.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using State = RouterCounters::State;

namespace {

QJsonObject counters32(quint64 rx, quint64 tx)
{
    return {{QStringLiteral("rx"), double(rx)}, {QStringLiteral("tx"), double(tx)}};
}

// A client that searches at the responder's unicast port, with short time-outs.
struct Rig
{
    FakeClock clock;
    IgdResponder igd;
    std::unique_ptr<RouterClient> client;

    bool start(const QJsonObject& state, QString* error)
    {
        if (!igd.start(state, error))
            return false;
        client = std::make_unique<RouterClient>(clock, igd.quickClient());
        client->start();
        return true;
    }
    // Waits for the next reading (answer or failure) after now.
    bool nextPoll()
    {
        QSignalSpy spy(client.get(), &RouterClient::changed);
        return spy.wait(5000);
    }
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 8000); }
};

} // namespace

class TestRouterClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("needs python3 for the scripted gateway");
    }

    void finds32BitCounters()
    {
        Rig r;
        QString error;
        QVERIFY2(r.start(counters32(1000, 2000), &error), qPrintable(error));
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        const RouterDevice& d = r.client->device();
        QCOMPARE(d.friendlyName, QStringLiteral("Testbox"));
        QCOMPARE(d.manufacturer, QStringLiteral("Testwerk"));
        QCOMPARE(d.control.toString(), QStringLiteral("http://127.0.0.1:%1/ctl/CmnIfCfg").arg(r.igd.httpPort()));
        QVERIFY(!d.counters64);
        // Counted from the first answer: what came before is not this run's.
        QCOMPARE(r.client->counters().rx(), quint64(0));
        QCOMPARE(r.client->counters().tx(), quint64(0));

        // A 32-bit wrap between two polls counts exactly.
        r.igd.set(counters32(4294967000u, 2100));
        QVERIFY(r.waitFor([&] { return r.client->counters().last().rx == 4294967000u; }));
        r.igd.set(counters32(704, 2200));
        QVERIFY(r.waitFor([&] { return r.client->counters().last().rx == 704; }));
        QCOMPARE(r.client->counters().rx(), quint64(4294966000u + 1000u));
        QCOMPARE(r.client->counters().connection(), 1u);

        const QString info = RouterInfoText(*r.client, r.clock.now());
        QVERIFY2(info.contains(QStringLiteral("Zähler: 32 Bit")), qPrintable(info));
        QVERIFY(info.contains(QStringLiteral("Hersteller: Testwerk")));
        QVERIFY(info.contains(QStringLiteral("Modell: Testbox 7000 7.57")));
        QVERIFY(info.contains(QStringLiteral("Zustand: in Ordnung")));
    }

    void reads64BitCountersAcross2to32()
    {
        Rig r;
        QString error;
        QJsonObject s = counters32(5, 6);
        s.insert(QStringLiteral("rx64"), 4294967000.0);
        s.insert(QStringLiteral("tx64"), 100.0);
        QVERIFY2(r.start(s, &error), qPrintable(error));
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        QVERIFY(r.client->device().counters64);
        r.igd.merge({{QStringLiteral("rx64"), 4294968000.0}, {QStringLiteral("tx64"), 5000000000.0}});
        QVERIFY(r.waitFor([&] { return r.client->counters().rx() == 1000u; }));
        QCOMPARE(r.client->counters().tx(), quint64(5000000000u - 100u));
        QCOMPARE(r.client->counters().connection(), 1u);
        QVERIFY(RouterInfoText(*r.client, r.clock.now()).contains(QStringLiteral("Zähler: 64 Bit")));
    }

    void stuckCounterIsAState()
    {
        Rig r;
        QString error;
        QVERIFY2(r.start(counters32(4294967295u, 10), &error), qPrintable(error));
        QVERIFY(r.waitFor([&] { return r.client->counters().state() == State::Stuck; }));
        QCOMPARE(RouterStatusText(*r.client, r.clock.now()),
                 QStringLiteral("Zähler des Routers hängen am Höchstwert seit 12:00:00"));
    }

    // Each kind of bad answer: the router counts as not answering, the counters
    // stay as they were, and a good answer puts it right.
    void badAnswers_data()
    {
        QTest::addColumn<QJsonObject>("bad");
        QTest::newRow("malformed") << QJsonObject{{QStringLiteral("soap"), QStringLiteral("malformed")}};
        QTest::newRow("huge") << QJsonObject{{QStringLiteral("soap"), QStringLiteral("huge")}};
        QTest::newRow("slow") << QJsonObject{{QStringLiteral("soap"), QStringLiteral("slow")},
                                             {QStringLiteral("delay"), 3}};
        QTest::newRow("closed unanswered") << QJsonObject{{QStringLiteral("soap"), QStringLiteral("down")}};
        QTest::newRow("a fault") << QJsonObject{{QStringLiteral("soap"), QStringLiteral("fault")}};
    }

    void badAnswers()
    {
        QFETCH(QJsonObject, bad);
        Rig r;
        QString error;
        QVERIFY2(r.start(counters32(1000, 2000), &error), qPrintable(error));
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        r.clock.advanceSecs(60);
        QJsonObject s = counters32(999999, 999999);
        for (auto it = bad.begin(); it != bad.end(); ++it)
            s.insert(it.key(), it.value());
        r.igd.set(s);
        QVERIFY(r.waitFor([&] { return r.client->counters().state() == State::NotAnswering; }));
        QCOMPARE(r.client->counters().rx(), quint64(0));
        QCOMPARE(RouterStatusText(*r.client, r.clock.now()), QStringLiteral("Router antwortet nicht seit 12:01:00"));
        r.igd.set(counters32(1500, 2500));
        QVERIFY(r.waitFor([&] { return r.client->counters().state() == State::Ok; }));
        QCOMPARE(r.client->counters().rx(), quint64(500));
        QCOMPARE(r.client->counters().connection(), 1u);
    }

    // A poll asks for both counters together; routers that fail at that get
    // them one by one from then on, and no reading is lost on the way.
    void requestsTogether_data()
    {
        QTest::addColumn<QString>("pipeline");
        QTest::addColumn<int>("batch");  // requests per read at the router once settled
        QTest::newRow("answers in one write") << QStringLiteral("merged") << 2;
        QTest::newRow("answers in pieces") << QStringLiteral("split") << 2;
        QTest::newRow("closed after the first answer") << QStringLiteral("close") << 1;
        QTest::newRow("all but the first ignored") << QStringLiteral("ignore") << 1;
    }

    void requestsTogether()
    {
        QFETCH(QString, pipeline);
        QFETCH(int, batch);
        Rig r;
        QString error;
        QJsonObject s = counters32(1000, 2000);
        s.insert(QStringLiteral("pipeline"), pipeline);
        QVERIFY2(r.start(s, &error), qPrintable(error));
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        r.igd.merge(counters32(1700, 2900));
        QVERIFY(r.waitFor([&] { return r.client->counters().rx() == 700 && r.client->counters().tx() == 900; }));
        r.igd.merge(counters32(1800, 3000));
        QVERIFY(r.waitFor([&] { return r.client->counters().rx() == 800 && r.client->counters().tx() == 1000; }));
        QCOMPARE(r.client->counters().state(), State::Ok);
        QCOMPARE(r.client->counters().connection(), 1u);
        QCOMPARE(r.igd.lastBatch(), batch);
    }

    // Answers that name another host are never followed; nothing is found.
    void neverElsewhere_data()
    {
        QTest::addColumn<QJsonObject>("state");
        QTest::newRow("search answer") << QJsonObject{{QStringLiteral("ssdp"), QStringLiteral("elsewhere")}};
        QTest::newRow("control address")
            << QJsonObject{{QStringLiteral("description"), QStringLiteral("elsewhere")}};
        QTest::newRow("DTD in the description") << QJsonObject{{QStringLiteral("description"), QStringLiteral("dtd")}};
        QTest::newRow("huge description") << QJsonObject{{QStringLiteral("description"), QStringLiteral("huge")}};
    }

    void neverElsewhere()
    {
        QFETCH(QJsonObject, state);
        Rig r;
        QString error;
        QVERIFY2(r.start(state, &error), qPrintable(error));
        QSignalSpy spy(r.client.get(), &RouterClient::changed);
        QVERIFY(spy.wait(5000));  // the search ended without a device
        QVERIFY(!r.client->found());
        QCOMPARE(RouterStatusText(*r.client, r.clock.now()), QStringLiteral("Kein Router gefunden"));
        QCOMPARE(r.igd.elsewhereHits(), 0);
        // Searched again later, and found once the answers are sound.
        r.igd.set(counters32(1, 2));
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        QCOMPARE(r.igd.elsewhereHits(), 0);
    }

    // Inactive (nobody meters the router): one reading for the adapter list,
    // then nothing on the network until it is metered, and then a fresh
    // reading: what the line carried meanwhile is nobody's traffic here.
    void inactiveReadsOnce()
    {
        Rig r;
        QString error;
        QVERIFY2(r.igd.start(counters32(100, 200), &error), qPrintable(error));
        RouterClient::Config c;
        c.searchAddress = IpAddress(QStringLiteral("127.0.0.1"));
        c.searchPort = r.igd.ssdpPort();
        c.poll = 1000ms;
        r.client = std::make_unique<RouterClient>(r.clock, c);
        r.client->setActive(false);
        r.client->searchNow();
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        r.igd.set(counters32(300, 400));
        QTest::qWait(2500);
        QCOMPARE(r.client->counters().last().rx, quint64(100));
        r.client->setActive(true);
        QVERIFY(r.waitFor([&] { return r.client->counters().last().rx == 300; }));
        QCOMPARE(r.client->counters().rx(), quint64(0));
        QCOMPARE(r.client->counters().tx(), quint64(0));
        r.igd.set(counters32(350, 410));
        QVERIFY(r.waitFor([&] { return r.client->counters().last().rx == 350; }));
        QCOMPARE(r.client->counters().rx(), quint64(50));
        QCOMPARE(r.client->counters().tx(), quint64(10));
        QCOMPARE(r.client->counters().connection(), 1u);
        QCOMPARE(r.client->counters().state(), State::Ok);

        // Not metered and metered again: the same.
        r.client->setActive(false);
        r.igd.set(counters32(5000, 6000));
        r.client->setActive(true);
        QVERIFY(r.waitFor([&] { return r.client->counters().last().rx == 5000; }));
        QCOMPARE(r.client->counters().rx(), quint64(50));
        QCOMPARE(r.client->counters().tx(), quint64(10));
    }

    // Values no counter or line can give never reach the counters: refused
    // (frozen, said) or taken as a new baseline (said), then counted on from
    // the next sound answer. Counters go as text: JSON numbers lose 2^64 - 1.
    void impossibleCounters_data()
    {
        QTest::addColumn<QJsonObject>("start");
        QTest::addColumn<QJsonObject>("bad");
        QTest::addColumn<QJsonObject>("sound");  // 100 bytes received after `bad` or `start`
        QTest::addColumn<QString>("status");
        const auto c = [](const char* rx, const char* tx, bool wide = false) {
            const QString r = QString::fromLatin1(rx);
            const QString t = QString::fromLatin1(tx);
            return wide ? QJsonObject{{QStringLiteral("rx64"), r}, {QStringLiteral("tx64"), t}}
                        : QJsonObject{{QStringLiteral("rx"), r}, {QStringLiteral("tx"), t}};
        };
        const QString refused = QStringLiteral("Router meldet unmögliche Zählerstände seit 12:01:00");
        const QString jump = QStringLiteral("Zählersprung des Routers um 12:01:00 verworfen: schneller als die Leitung");
        QTest::newRow("32 bit: 2^64 - 1") << c("1000", "2000") << c("18446744073709551615", "2000")
                                          << c("1100", "2000") << refused;
        QTest::newRow("32 bit: 2^32") << c("1000", "2000") << c("1000", "4294967296") << c("1100", "2000")
                                      << refused;
        QTest::newRow("64 bit: 2^64 - 1") << c("1000", "2000", true) << c("18446744073709551615", "2000", true)
                                          << c("1100", "2000", true) << refused;
        QTest::newRow("64 bit: 2^40 in a second") << c("1000", "2000", true) << c("1099511628776", "2000", true)
                                                  << c("1099511628876", "2000", true) << jump;
        QJsonObject slowLink = c("1000", "2000");
        slowLink.insert(QStringLiteral("down_bps"), 100000000);
        slowLink.insert(QStringLiteral("up_bps"), 10000000);
        QTest::newRow("32 bit: 2 GB in a second on 100 Mbit/s") << slowLink << c("2147484648", "2000")
                                                                << c("2147484748", "2000") << jump;
    }

    void impossibleCounters()
    {
        QFETCH(QJsonObject, start);
        QFETCH(QJsonObject, bad);
        QFETCH(QJsonObject, sound);
        QFETCH(QString, status);
        Rig r;
        QString error;
        QVERIFY2(r.start(start, &error), qPrintable(error));
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        r.clock.advanceSecs(60);
        r.igd.merge(bad);
        QVERIFY(r.waitFor([&] { return r.client->counters().state() != State::Ok; }));
        QCOMPARE(RouterStatusText(*r.client, r.clock.now()), status);
        QCOMPARE(r.client->counters().rx(), quint64(0));
        QCOMPARE(r.client->counters().tx(), quint64(0));
        QVERIFY(r.client->counters().last().rx < RouterCounters::Max64);
        QVERIFY(RouterInfoText(*r.client, r.clock.now()).contains(QStringLiteral("Zustand: ") + status));

        r.igd.merge(sound);
        QVERIFY(r.waitFor([&] { return r.client->counters().rx() == 100; }));
        QCOMPARE(r.client->counters().tx(), quint64(0));
        QCOMPARE(r.client->counters().connection(), 1u);
    }

    // Another device with the same name and another UDN answers each search
    // first: once the router is pinned (metered, or by the last run's
    // setting), the other is listed and never asked for counters, neither at
    // the start nor when the router stops answering and is searched for again.
    void impostorNeverPolled_data()
    {
        QTest::addColumn<bool>("pinnedAtStart");
        QTest::newRow("pinned by the last run") << true;
        QTest::newRow("pinned while metered") << false;
    }

    void impostorNeverPolled()
    {
        QFETCH(bool, pinnedAtStart);
        const QJsonObject impostor{{QStringLiteral("udn"), QStringLiteral("uuid:75802409-bccb-40e7-8e6c-00000000b002")},
                                   {QStringLiteral("rx"), QStringLiteral("777")},
                                   {QStringLiteral("tx"), QStringLiteral("888")}};
        const QString pin = QStringLiteral("uuid:75802409-bccb-40e7-8e6c-00000000a001@127.0.0.1");
        Rig r;
        QString error;
        QJsonObject s = counters32(1000, 2000);
        if (pinnedAtStart)
            s.insert(QStringLiteral("impostor"), impostor);
        QVERIFY2(r.igd.start(s, &error), qPrintable(error));
        r.client = std::make_unique<RouterClient>(r.clock, r.igd.quickClient());
        if (pinnedAtStart)
            r.client->setPinText(pin);
        r.client->start();
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        QCOMPARE(r.client->pinText(), pin);

        if (!pinnedAtStart) {
            // The router stops answering; the other device answers the searches.
            r.igd.merge({{QStringLiteral("soap"), QStringLiteral("down")}, {QStringLiteral("impostor"), impostor}});
            QVERIFY(r.waitFor([&] { return r.client->counters().state() == State::NotAnswering; }));
        }
        QVERIFY(r.waitFor([&] { return !r.client->others().isEmpty(); }));
        QCOMPARE(r.client->others().size(), 1);
        QCOMPARE(r.client->others().first().friendlyName, QStringLiteral("Testbox"));
        QCOMPARE(r.client->others().first().udn, QStringLiteral("uuid:75802409-bccb-40e7-8e6c-00000000b002"));
        QCOMPARE(r.client->device().udn, QStringLiteral("uuid:75802409-bccb-40e7-8e6c-00000000a001"));
        QVERIFY(RouterInfoText(*r.client, r.clock.now())
                    .contains(QStringLiteral("Weiteres Gerät (nicht abgefragt): Testbox, "
                                             "uuid:75802409-bccb-40e7-8e6c-00000000b002, 127.0.0.3:")));

        // Answered or not, the router is the only one asked for counters.
        r.igd.merge({{QStringLiteral("soap"), QStringLiteral("ok")}, {QStringLiteral("rx"), QStringLiteral("1500")}});
        QVERIFY(r.waitFor([&] { return r.client->counters().rx() == 500; }));
        QVERIFY2(r.igd.impostorRequests().filter(QStringLiteral("POST")).isEmpty(),
                 qPrintable(r.igd.impostorRequests().join(QLatin1Char(','))));
        // Its description only: a search answered again while the router was
        // silent may fetch it once more, but it is never asked for counters.
        const QStringList asked = r.igd.impostorRequests();
        QVERIFY(!asked.isEmpty());
        for (const QString& request : asked)
            QVERIFY2(request.startsWith(QStringLiteral("GET ")), qPrintable(request));
    }

    // Not metered, the adapter list shows the pinned router when it answers,
    // whoever answers first, and another device only when it does not (a
    // router replaced): picking that one pins it.
    void unmeteredPrefersThePinned_data()
    {
        QTest::addColumn<bool>("pinnedAnswers");
        QTest::addColumn<QString>("listed");
        QTest::newRow("the pinned router answers second")
            << true << QStringLiteral("uuid:75802409-bccb-40e7-8e6c-00000000a001");
        QTest::newRow("the pinned router is gone")
            << false << QStringLiteral("uuid:75802409-bccb-40e7-8e6c-00000000b002");
    }

    void unmeteredPrefersThePinned()
    {
        QFETCH(bool, pinnedAnswers);
        QFETCH(QString, listed);
        Rig r;
        QString error;
        QJsonObject s = counters32(1000, 2000);
        s.insert(QStringLiteral("impostor"),
                 QJsonObject{{QStringLiteral("udn"), QStringLiteral("uuid:75802409-bccb-40e7-8e6c-00000000b002")}});
        if (!pinnedAnswers)
            s.insert(QStringLiteral("ssdp"), QStringLiteral("silent"));
        QVERIFY2(r.igd.start(s, &error), qPrintable(error));
        r.client = std::make_unique<RouterClient>(r.clock, r.igd.quickClient());
        r.client->setActive(false);
        r.client->setPinText(QStringLiteral("uuid:75802409-bccb-40e7-8e6c-00000000a001@127.0.0.1"));
        r.client->searchNow();
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        QCOMPARE(r.client->device().udn, listed);
        r.client->setActive(true);
        QCOMPARE(r.client->pinText(), listed + QStringLiteral("@127.0.0.") + (pinnedAnswers ? u'1' : u'3'));
    }

    // The row after the local adapters: its counters, its description, and a
    // new index for each new connection of the line.
    void tableRow()
    {
        Rig r;
        QString error;
        QVERIFY2(r.start(counters32(5000000, 9000000), &error), qPrintable(error));
        ScriptedIfTableSource local;
        local.rows = {adapter(1, QStringLiteral("lo")), adapter(2, QStringLiteral("eth0"), 7, 8)};
        RouterIfTableSource source(local, *r.client);

        IfTable table;
        QVERIFY(ReadIfTable(source, table));
        QCOMPARE(table.rowCount(), 2u);  // nothing found yet: no row
        QVERIFY(r.waitFor([&] { return r.client->counters().hasReading(); }));
        QVERIFY(ReadIfTable(source, table));
        QCOMPARE(table.rowCount(), 3u);
        QCOMPARE(table.description(3), QStringLiteral("Router: Testbox"));
        QCOMPARE(table.outOctets64[2], quint64(0));  // counted from the first answer
        QCOMPARE(table.dword(3, IfRow::dwOperStatus), 5u);
        const quint32 index = table.dword(3, IfRow::dwIndex);

        r.igd.set(counters32(5000700, 9000000));
        QVERIFY(r.waitFor([&] { return r.client->counters().rx() == 700; }));
        QVERIFY(ReadIfTable(source, table));
        QCOMPARE(table.inOctets64[2], quint64(700));
        QCOMPARE(table.dword(3, IfRow::dwInOctets), 700u);

        r.igd.set(counters32(1200, 3400));  // the router restarted: counted from its zero
        QVERIFY(r.waitFor([&] { return r.client->counters().connection() == 2; }));
        QVERIFY(ReadIfTable(source, table));
        QCOMPARE(table.inOctets64[2], quint64(1200));
        QVERIFY(table.dword(3, IfRow::dwIndex) > index);

        r.igd.merge({{QStringLiteral("soap"), QStringLiteral("down")}});
        QVERIFY(r.waitFor([&] { return r.client->counters().state() == State::NotAnswering; }));
        QVERIFY(ReadIfTable(source, table));
        QCOMPARE(table.rowCount(), 3u);  // still there, frozen, not operational
        QCOMPARE(table.inOctets64[2], quint64(1200));
        QCOMPARE(table.dword(3, IfRow::dwOperStatus), 2u);
    }
};

QTEST_GUILESS_MAIN(TestRouterClient)
#include "tst_routerclient.moc"
