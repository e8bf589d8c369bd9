// The rule that tells a 32-bit counter wrap from a reset, on its own.

#include "metering/counterwrap.h"

#include <QTest>

#include <optional>

namespace {

// The modulus of a 32-bit counter; the rows start just below it, so `two32 - before + after` is
// the advance a wrap would mean.
constexpr qint64 two32 = qint64(1) << 32;
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 GiB = 1024 * MiB;
// A sentinel for the advance column, turned into std::nullopt by wrapOrReset, so -1 can never be
// an expected advance.
constexpr qint64 reset = -1;  // expected: no wrap

} // namespace

class TstCounterWrap : public QObject
{
    Q_OBJECT

private slots:
    void wrapOrReset_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<quint64>("speed");  // bit/s, 0 unknown
        QTest::addColumn<qint64>("advance");  // or `reset`

        // 10 Gbit/s over 0.5 s is 625 MB, about 596 MiB.
        QTest::newRow("small wrap, unknown speed") << two32 - 1000 << qint64(500) << qint64(500) << quint64(0)
                                                   << qint64(1500);
        // From 2^32-1 to 0 is exactly one byte.
        QTest::newRow("one byte over the top") << two32 - 1 << qint64(0) << qint64(500) << quint64(0) << qint64(1);
        // As a wrap this would be 1 GiB in 0.5 s, above the roughly 596 MiB that 10 Gbit/s allows,
        // so it is a reset.
        QTest::newRow("reset at 3 GiB, unknown speed") << 3 * GiB << qint64(0) << qint64(500) << quint64(0) << reset;
        QTest::newRow("reset at 2 GiB plus a little")
            << 2 * GiB + 1 << qint64(4096) << qint64(500) << quint64(0) << reset;
        // As a wrap this is 100 MiB in 0.5 s, but 1 Gbit/s over 0.5 s is 62.5 MB, about 59.6 MiB.
        QTest::newRow("reset at 3.9 GiB on a 1 Gbit/s link")
            << two32 - 100 * MiB << qint64(0) << qint64(500) << quint64(1'000'000'000) << reset;
        // 40 MiB to the top plus 10 MiB after it is 50 MiB, under the 59.6 MiB allowed.
        QTest::newRow("wrap at a feasible 1 Gbit/s rate")
            << two32 - 40 * MiB << 10 * MiB << qint64(500) << quint64(1'000'000'000) << 50 * MiB;
        // 100 Mbit/s over 0.5 s is about 5.96 MiB, far below 50 MiB.
        QTest::newRow("same bytes too fast for 100 Mbit/s")
            << two32 - 40 * MiB << 10 * MiB << qint64(500) << quint64(100'000'000) << reset;
        // Ten seconds at 100 Mbit/s allow about 119 MiB, so 50 MiB fits.
        QTest::newRow("same bytes over ten seconds at 100 Mbit/s")
            << two32 - 40 * MiB << 10 * MiB << qint64(10'000) << quint64(100'000'000) << 50 * MiB;
        // Unknown speed falls back to the 10 Gbit/s allowance, and 500 MiB is under 596 MiB.
        QTest::newRow("saturated dwSpeed counts as unknown")
            << two32 - 500 * MiB << qint64(0) << qint64(500) << quint64(0xFFFFFFFFu) << 500 * MiB;
        // 600 MiB is just over the 596 MiB that 10 Gbit/s allows in 0.5 s.
        QTest::newRow("a little more than 10 Gbit/s allow")
            << two32 - 600 * MiB << qint64(0) << qint64(500) << quint64(0) << reset;
        // An hour would allow almost 4 GiB even at 1 Gbit/s, yet this still counts as a reset, so
        // the rate is not the only bound.
        QTest::newRow("a reset a long while unseen is still no wrap of 4 GiB")
            << qint64(1000) << qint64(0) << qint64(3'600'000) << quint64(0) << reset;
        // Zero elapsed time does not turn a 100-byte wrap into a reset.
        QTest::newRow("no time between the readings") << two32 - 10 << qint64(90) << qint64(0) << quint64(0)
                                                      << qint64(100);
        // A value above 2^32 cannot come from a 32-bit counter, so any fall is a reset.
        QTest::newRow("64-bit counter falls") << 5 * GiB << qint64(100) << qint64(500) << quint64(0) << reset;
        // An advance is only returned when the counter falls; equal readings give none.
        QTest::newRow("no fall") << qint64(5000) << qint64(5000) << qint64(500) << quint64(0) << reset;
    }
    void wrapOrReset()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, after);
        QFETCH(qint64, elapsedMs);
        QFETCH(quint64, speed);
        QFETCH(qint64, advance);
        const std::optional<qint64> got = counterWrapAdvance(before, after, elapsedMs, speed);
        QCOMPARE(got, advance == reset ? std::nullopt : std::optional<qint64>(advance));
    }
};

QTEST_GUILESS_MAIN(TstCounterWrap)
#include "tst_counterwrap.moc"
