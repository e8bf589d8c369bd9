// The router picked in the running engine, against the scripted gateway: what
// the line carried before the router was metered, and this PC's own traffic
// while another adapter was metered, are never booked on the connection.

#include "router/routerclient.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/igdresponder.h"
#include "support/logrows.h"
#include "support/testenv.h"

#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr quint64 MiB = 1024 * 1024;

QJsonObject counters32(quint64 rx, quint64 tx)
{
    return {{QStringLiteral("rx"), double(rx)}, {QStringLiteral("tx"), double(tx)}};
}

} // namespace

class TstRouterMetering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("needs python3 for the scripted gateway");
    }

    // Listed once, picked later, and switched local -> router -> local -> router.
    void pickedRouterCountsFromThere()
    {
        TestEnv env;
        FakeClock clock;
        IgdResponder igd;
        QString error;
        quint64 lineRx = 1000;
        QVERIFY2(igd.start(counters32(lineRx, 2000), &error), qPrintable(error));
        RouterClient router(clock, igd.quickClient());
        ScriptedIfTableSource local;
        local.rows = {adapter(2, QStringLiteral("eth0"))};
        EngineDesk d(clock, local, &router, MessageBoxes::Answer::No);
        QVERIFY(d.core->startUp(QString()));
        const QString logFile = d.core->log().filePath();

        // The Options window lists the router: one reading, then it is left alone.
        IfTable table;
        QVERIFY(ReadIfTable(d.core->adapterList(), table));
        QVERIFY(QTest::qWaitFor([&] { return router.counters().hasReading(); }, 8000));
        QVERIFY(!router.active());

        const auto routerAt = [&](quint64 rx) {
            lineRx = rx;
            igd.set(counters32(lineRx, 2000));
        };
        // A fresh reading of the metered router, then a tick.
        const auto readRouter = [&] {
            QVERIFY(QTest::qWaitFor([&] { return router.counters().last().rx == lineRx; }, 8000));
            d.core->MeterTick();
        };
        // This PC's own traffic goes through its adapter and the router.
        const auto traffic = [&](quint64 rx) {
            local.rows[0].inOctets += rx;
            routerAt(lineRx + rx);
            if (router.active())
                readRouter();
            else
                d.core->MeterTick();
        };
        const auto conVolRX = [&] { return d.display.figures.last().conVolRX; };
        const auto pick = [&](int index) {
            d.core->optionsReactions().adapterPicked(index);
            d.core->MeterTick();
        };

        // The line carries 500 MiB for others; only then is the router picked.
        routerAt(lineRx + 500 * MiB);
        clock.advanceSecs(60);
        pick(1);
        QVERIFY(router.active());
        readRouter();
        QCOMPARE(conVolRX(), qint64(0));

        traffic(3000);
        QCOMPARE(conVolRX(), qint64(3000));
        pick(0);
        QVERIFY(!router.active());
        traffic(4000);
        QCOMPARE(conVolRX(), qint64(7000));
        pick(1);
        readRouter();
        QCOMPARE(conVolRX(), qint64(7000));
        traffic(5000);
        QCOMPARE(conVolRX(), qint64(12000));

        d.core->shutDown();
        const QList<ConnectionRecord> rows = logRows(logFile);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].VolumenRX, qint64(12000));
    }
};

QTEST_GUILESS_MAIN(TstRouterMetering)
#include "tst_router_metering.moc"
