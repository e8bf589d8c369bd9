// The router's counters turned into a connection's: wraps counted exactly,
// restarts as new connections, silence and stuck counters as states, and
// what no counter or line can give refused or taken as a new baseline.
// Events: "a RX TX MS" an answer of the 32-bit counters at MS milliseconds,
// "w RX TX MS" one of the 64-bit counters, "f MS" a poll without an answer,
// "l DOWN UP" the link's speed in bit/s, "r" the router metered again after a pause.

#include "router/routercounters.h"

#include <QtTest>

// Registers the enum as a metatype so that QTest::addColumn and QFETCH can carry
// RouterCounters::State as a data column.
Q_DECLARE_METATYPE(RouterCounters::State)

namespace {
// Fixed base time for every row; each event's millisecond offset is added to it, and since() is
// compared against Start.addMSecs(sinceMs) in the same way.
const QDateTime Start(QDate(2026, 12, 17), QTime(10, 0));

// Builds a QStringList from C string literals read as Latin-1, so that each data row can list its
// events on one line.
QStringList ev(std::initializer_list<const char*> events)
{
    QStringList l;
    for (const char* e : events)
        l << QString::fromLatin1(e);
    return l;
}
} // namespace

class TestRouterCounters : public QObject
{
    Q_OBJECT

private slots:
    // Each row replays its events in order on a fresh RouterCounters, then checks the rx and tx
    // totals, the connection number, the state and since().
    void sequence_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<quint64>("rx");
        QTest::addColumn<quint64>("tx");
        QTest::addColumn<quint32>("connection");
        QTest::addColumn<RouterCounters::State>("state");
        QTest::addColumn<qint64>("sinceMs");  // -1: no time

        using S = RouterCounters::State;
        // A first answer only sets the baseline, so both totals are 0 and it already counts as
        // connection 1.
        QTest::newRow("first answer: counted from there") << ev({"a 1000 2000 0"}) << quint64(0) << quint64(0) << 1u
                                      << S::Ok << qint64(-1);
        // The totals are the differences from the baseline: 1500 - 1000 = 500 and 2600 - 2000 =
        // 600.
        QTest::newRow("growth") << ev({"a 1000 2000 0", "a 1500 2600 5000"}) << quint64(500) << quint64(600)
                                << 1u << S::Ok << qint64(-1);
        // 2^32 - 4294967000 = 296, plus 704 after the wrap: 1000 bytes.
        QTest::newRow("32-bit wrap") << ev({"a 4294967000 10 0", "a 704 20 5000"}) << quint64(1000)
                                     << quint64(10) << 1u << S::Ok << qint64(-1);
        // The failed poll between the two answers leaves the baseline in place, so the wrap is
        // still counted as 296 + 704 = 1000.
        QTest::newRow("wrap across one lost poll")
            << ev({"a 4294967000 10 0", "f 5000", "a 704 20 10000"}) << quint64(1000) << quint64(10) << 1u
            << S::Ok << qint64(-1);
        // From 4294967295 one step reaches 0 and 100 more reach 100, so rx is 101 and tx is 9 - 5
        // = 4; a top value that then moves on is a wrap.
        QTest::newRow("passing 2^32 - 1 once is no stuck counter")
            << ev({"a 4294967295 5 0", "a 100 9 5000"}) << quint64(101) << quint64(4) << 1u << S::Ok
            << qint64(-1);
        // This is the same fall as the 32-bit wrap, but 60 s after the last answer with failures
        // between. It becomes connection 2, the totals are 0, and the state is Rebased from 60000.
        QTest::newRow("fall after a long silence: new connection from there")
            << ev({"a 4294967000 10 0", "f 5000", "f 30000", "a 704 20 60000"}) << quint64(0) << quint64(0)
            << 2u << S::Rebased << qint64(60000);
        // Both counters fall far within 5 s, which is taken as a restart. The new raw values 1200
        // and 3400 become the totals of connection 2.
        QTest::newRow("restart: counters from zero")
            << ev({"a 5000000 9000000 0", "a 1200 3400 5000"}) << quint64(1200) << quint64(3400) << 2u << S::Ok
            << qint64(-1);
        // Only tx falls (2000 to 50), yet both counters restart together, so the totals are the
        // raw 1100 and 50 on connection 2.
        QTest::newRow("one counter falls: both begin again")
            << ev({"a 1000 2000 0", "a 1100 50 5000"}) << quint64(1100) << quint64(50) << 2u << S::Ok
            << qint64(-1);
        // A fall of wide counters is never treated as a wrap, so the raw 704 and 20 start
        // connection 2.
        QTest::newRow("64-bit counters never wrap")
            << ev({"w 4294967000 10 0", "w 704 20 5000"}) << quint64(704) << quint64(20) << 2u << S::Ok
            << qint64(-1);
        // Wide counters are subtracted directly across 2^32: 4294968000 - 4294967000 = 1000.
        QTest::newRow("64-bit across 2^32") << ev({"w 4294967000 10 0", "w 4294968000 20 5000"})
                                            << quint64(1000) << quint64(10) << 1u << S::Ok << qint64(-1);
        // The totals stay at the last answer (50 and 60). The state is NotAnswering from the first
        // failure at 10000, not from the second one.
        QTest::newRow("not answering: frozen, since the first failure")
            << ev({"a 100 200 0", "a 150 260 5000", "f 10000", "f 15000"}) << quint64(50) << quint64(60) << 1u
            << S::NotAnswering << qint64(10000);
        // The first answer after 60 s of failures becomes a new baseline. The counters rose, so
        // the connection stays 1 while the totals reset to 0.
        QTest::newRow("answering again after a gap: a new baseline")
            << ev({"a 100 200 0", "f 5000", "f 10000", "a 900 800 60000"}) << quint64(0) << quint64(0) << 1u
            << S::Rebased << qint64(60000);
        // A 60 s gap with no failures also rebases. The next answer counts 950 - 900 = 50 and 810
        // - 800 = 10, while the state stays Rebased from 60000.
        QTest::newRow("after a gap, counted from the new baseline")
            << ev({"a 100 200 0", "a 900 800 60000", "a 950 810 65000"}) << quint64(50) << quint64(10) << 1u
            << S::Rebased << qint64(60000);
        // After 30 s with failures, the rise is still counted: 900 - 100 = 800 and 800 - 200 =
        // 600. Compare this with the 60 s rows, which rebase.
        QTest::newRow("answering again higher within the gap allowed")
            << ev({"a 100 200 0", "f 10000", "f 20000", "a 900 800 30000"}) << quint64(800) << quint64(600)
            << 1u << S::Ok << qint64(-1);
        // rebase() makes the next answer a baseline, so the jump from 100 to 900 is dropped and
        // only 950 - 900 = 50 counts.
        QTest::newRow("metered again: the advance while not metered is no traffic")
            << ev({"a 100 200 0", "r", "a 900 800 3000", "a 950 800 4000"}) << quint64(50) << quint64(0) << 1u
            << S::Ok << qint64(-1);
        // After rebase() a fall is not a restart, so the connection stays 1 and the totals stay 0.
        QTest::newRow("metered again after a restart: same connection")
            << ev({"a 5000000 9000000 0", "r", "a 1200 3400 3000"}) << quint64(0) << quint64(0) << 1u << S::Ok
            << qint64(-1);
        // Impossible values: refused, frozen, said; sound ones are counted again.
        QTest::newRow("32-bit counter at 2^32") << ev({"a 1000 2000 0", "a 4294967296 2000 5000"}) << quint64(0)
                                                << quint64(0) << 1u << S::Impossible << qint64(5000);
        // Values above the 32-bit range are refused for both counters. The totals stay, and the
        // state is Impossible from 5000.
        QTest::newRow("32-bit counter at 2^64 - 1")
            << ev({"a 1000 2000 0", "a 18446744073709551615 18446744073709551615 5000"}) << quint64(0)
            << quint64(0) << 1u << S::Impossible << qint64(5000);
        // A repeated impossible answer keeps since() at the first refusal, 5000, rather than
        // moving it to 10000.
        QTest::newRow("64-bit counter at 2^64 - 1")
            << ev({"w 1000 2000 0", "w 18446744073709551615 2000 5000", "w 18446744073709551615 2000 10000"})
            << quint64(0) << quint64(0) << 1u << S::Impossible << qint64(5000);
        // 2^63 - 1 is a legal wide value: 9223372036854775807 - 9223372036854774807 = 1000.
        QTest::newRow("64-bit counter at 2^63 - 1 is a value")
            << ev({"w 9223372036854774807 0 0", "w 9223372036854775807 0 5000"}) << quint64(1000) << quint64(0)
            << 1u << S::Ok << qint64(-1);
        // When the first answer is already impossible, no connection has begun, so the connection
        // is 0 and since() is 0.
        QTest::newRow("2^64 - 1 as the first answer") << ev({"w 18446744073709551615 0 0"}) << quint64(0)
                                                      << quint64(0) << 0u << S::Impossible << qint64(0);
        // The next sound answer is counted against the last sound one, 1000 and 2000, giving 500
        // and 100 and the state Ok again.
        QTest::newRow("impossible, then sound again: counted")
            << ev({"a 1000 2000 0", "a 4294967296 2000 5000", "a 1500 2100 10000"}) << quint64(500) << quint64(100)
            << 1u << S::Ok << qint64(-1);
        // 10 Gbit/s over 5 s and the 5 s a reading may be late: 12.5 GB.
        QTest::newRow("at the ceiling: traffic") << ev({"w 0 0 0", "w 12500000000 12500000000 5000"})
                                                 << quint64(12500000000) << quint64(12500000000) << 1u << S::Ok
                                                 << qint64(-1);
        // One byte over the 12.5 GB ceiling rebases at 5000. The next answer counts 12500001001 -
        // 12500000001 = 1000 and 10 - 0 = 10, with the state still Rebased.
        QTest::newRow("faster than the ceiling: a new baseline")
            << ev({"w 0 0 0", "w 12500000001 0 5000", "w 12500001001 10 10000"}) << quint64(1000) << quint64(10)
            << 1u << S::Rebased << qint64(5000);
        // 1099511628776 - 1000 = 2^40 bytes in one second is far above the ceiling, so it rebases
        // with totals 0.
        QTest::newRow("2^40 in a second") << ev({"w 1000 2000 0", "w 1099511628776 2000 1000"}) << quint64(0)
                                          << quint64(0) << 1u << S::Rebased << qint64(1000);
        // Twice 100 Mbit/s down, 10 Mbit/s up, over 5 s and 5 s: 250 MB and 25 MB.
        QTest::newRow("faster than the link the router reports")
            << ev({"l 100000000 10000000", "a 1000 2000 0", "a 1000 25002001 5000"}) << quint64(0) << quint64(0)
            << 1u << S::Rebased << qint64(5000);
        // tx rises 25002000 - 2000 = 25000000, exactly the link limit, so it is counted; in the
        // row before, one byte more rebased.
        QTest::newRow("as fast as the link the router reports")
            << ev({"l 100000000 10000000", "a 1000 2000 0", "a 250001000 25002000 5000"}) << quint64(250000000)
            << quint64(25000000) << 1u << S::Ok << qint64(-1);
        // A reported rate of 0 does not tighten anything. tx rises 25000001, over the 10 Mbit/s
        // figure but under the 12.5 GB ceiling, and is counted.
        QTest::newRow("a link of 0 bit/s: the ceiling holds")
            << ev({"l 0 0", "a 1000 2000 0", "a 250001000 25002001 5000"}) << quint64(250000000)
            << quint64(25000001) << 1u << S::Ok << qint64(-1);
        // After a fall, 35184372088832 bytes since a restart would exceed the 12.5 GB ceiling for
        // 5 s. Connection 2 therefore starts at 0 from this answer.
        QTest::newRow("restart beyond what the line carries: from that answer")
            << ev({"w 1125899906842624 5 0", "w 35184372088832 5 5000"}) << quint64(0) << quint64(0) << 2u
            << S::Rebased << qint64(5000);
        // rx stays at 2^32 - 1 while tx moves on, giving Stuck from 0, when rx first held that
        // value; tx still counts 9000 - 5000 = 4000.
        QTest::newRow("stuck at 2^32 - 1") << ev({"a 4294967295 5000 0", "a 4294967295 9000 5000"})
                                           << quint64(0) << quint64(4000) << 1u << S::Stuck << qint64(0);
        // tx first reaches 2147483647 at 5000 and holds it, giving Stuck from 5000. The rises are
        // still counted: 200 and 2147483647 - 2147483000 = 647.
        QTest::newRow("stuck at 2^31 - 1")
            << ev({"a 100 2147483000 0", "a 200 2147483647 5000", "a 300 2147483647 10000"}) << quint64(200)
            << quint64(647) << 1u << S::Stuck << qint64(5000);
        // Wide counters held at 2^32 - 1 are flagged too, while tx counts 2 - 1 = 1.
        QTest::newRow("64-bit stuck at 2^32 - 1") << ev({"w 4294967295 1 0", "w 4294967295 2 5000"})
                                                  << quint64(0) << quint64(1) << 1u << S::Stuck << qint64(0);
        // Both counters unchanged for 900000 ms (15 minutes) while answering count as Stuck from
        // 0.
        QTest::newRow("still for 15 minutes while answering")
            << ev({"a 100 200 0", "a 100 200 450000", "a 100 200 900000"}) << quint64(0) << quint64(0) << 1u
            << S::Stuck << qint64(0);
        // 840000 ms (14 minutes) without change is still Ok.
        QTest::newRow("still for 14 minutes") << ev({"a 100 200 0", "a 100 200 840000"}) << quint64(0)
                                              << quint64(0) << 1u << S::Ok << qint64(-1);
        // A single byte of movement ends Stuck; that byte is counted as rx 1.
        QTest::newRow("moving again after being stuck")
            << ev({"a 100 200 0", "a 100 200 900000", "a 101 200 905000"}) << quint64(1) << quint64(0) << 1u
            << S::Ok << qint64(-1);
    }

    // Splits each event on spaces. "f" maps to failed(), "l" to setLineRate() and "r" to rebase();
    // anything else becomes a Sample, with wide set only for "w".
    void sequence()
    {
        QFETCH(QStringList, events);
        QFETCH(quint64, rx);
        QFETCH(quint64, tx);
        QFETCH(quint32, connection);
        QFETCH(RouterCounters::State, state);
        QFETCH(qint64, sinceMs);

        RouterCounters c;
        // Before any event the object has no reading.
        QCOMPARE(c.state(), RouterCounters::State::NoReading);
        for (const QString& e : events) {
            const QStringList f = e.split(QLatin1Char(' '));
            if (f[0] == QLatin1String("f")) {
                c.failed(Start.addMSecs(f[1].toLongLong()));
                continue;
            }
            if (f[0] == QLatin1String("l")) {
                c.setLineRate(f[1].toULongLong(), f[2].toULongLong());
                continue;
            }
            if (f[0] == QLatin1String("r")) {
                c.rebase();
                continue;
            }
            RouterCounters::Sample s;
            s.rx = f[1].toULongLong();
            s.tx = f[2].toULongLong();
            // The sample carries both the raw offset and the absolute time built from Start.
            s.atMs = f[3].toLongLong();
            s.at = Start.addMSecs(s.atMs);
            s.wide = f[0] == QLatin1String("w");
            c.answered(s);
        }
        QCOMPARE(c.rx(), rx);
        QCOMPARE(c.tx(), tx);
        QCOMPARE(c.connection(), connection);
        QCOMPARE(c.state(), state);
        // A sinceMs of -1 stands for a null QDateTime, which is what since() gives when no time
        // applies.
        QCOMPARE(c.since(), sinceMs < 0 ? QDateTime() : Start.addMSecs(sinceMs));
    }
};

QTEST_GUILESS_MAIN(TestRouterCounters)
#include "tst_routercounters.moc"
