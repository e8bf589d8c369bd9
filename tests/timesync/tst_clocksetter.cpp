// The clock setter against a scripted timedated on a private bus, and its
// fallback where the bus has no timedated. The system clock itself is never
// touched: the direct setter is a recording stand-in.

#include "support/faketimedate1.h"
#include "timesync/clocksetter.h"

#include <QtTest>

Q_DECLARE_METATYPE(ClockSetResult)

namespace {

// 2026-12-17 09:00:00 UTC.
constexpr qint64 Usec = 1797498000LL * 1000000;

enum class Service { Timedated, Missing, NoBus };

} // namespace

Q_DECLARE_METATYPE(Service)

class TstClockSetter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void setClock_data();
    void setClock();

private:
    PrivateBus m_bus;
};

void TstClockSetter::initTestCase()
{
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
}

void TstClockSetter::setClock_data()
{
    QTest::addColumn<Service>("service");
    QTest::addColumn<bool>("ntp");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("directWorks");
    QTest::addColumn<ClockSetResult>("result");
    QTest::addColumn<int>("setTimeCalls");
    QTest::addColumn<int>("directCalls");

    QTest::newRow("timedated sets it")
        << Service::Timedated << false << 0 << true << ClockSetResult::Set << 1 << 0;
    QTest::newRow("NTP keeps the clock")
        << Service::Timedated << true << 0 << true << ClockSetResult::KeptByNtp << 0 << 0;
    QTest::newRow("timedated refuses")
        << Service::Timedated << false << 1 << true << ClockSetResult::Refused << 1 << 0;
    QTest::newRow("no timedated: directly")
        << Service::Missing << false << 0 << true << ClockSetResult::Set << 0 << 1;
    QTest::newRow("no timedated, kernel refuses")
        << Service::Missing << false << 0 << false << ClockSetResult::Refused << 0 << 1;
    QTest::newRow("no bus: directly")
        << Service::NoBus << false << 0 << true << ClockSetResult::Set << 0 << 1;
    QTest::newRow("no bus, kernel refuses")
        << Service::NoBus << false << 0 << false << ClockSetResult::Refused << 0 << 1;
}

void TstClockSetter::setClock()
{
    QFETCH(Service, service);
    QFETCH(bool, ntp);
    QFETCH(int, refusals);
    QFETCH(bool, directWorks);
    QFETCH(ClockSetResult, result);
    QFETCH(int, setTimeCalls);
    QFETCH(int, directCalls);

    FakeTimedate1 timedated;
    if (service == Service::Timedated) {
        QString error;
        QVERIFY2(timedated.start(m_bus, {ntp, refusals}, &error), qPrintable(error));
    }
    const QDBusConnection bus = service == Service::NoBus
                                    ? QDBusConnection(QStringLiteral("no such connection"))
                                    : m_bus.connection();
    QList<qint64> direct;
    TimedatedClockSetter setter(bus, [&](qint64 usec) {
        direct.append(usec);
        return directWorks;
    });

    std::optional<ClockSetResult> got;
    int reports = 0;
    setter.setClock(Usec, [&](ClockSetResult r) {
        got = r;
        ++reports;
    });
    QVERIFY2(!got, "reported before setClock returned");
    QTRY_VERIFY(got.has_value());
    QCOMPARE(*got, result);

    const QList<FakeTimedate1::SetTimeCall> calls = timedated.calls();
    QCOMPARE(calls.size(), setTimeCalls);
    for (const FakeTimedate1::SetTimeCall& c : calls) {
        QCOMPARE(c.usecUtc, Usec);
        QVERIFY(!c.relative);
        QVERIFY(c.interactive);
        QVERIFY(c.interactiveFlag);
        QCOMPARE(c.accepted, result == ClockSetResult::Set);
    }
    QCOMPARE(direct.size(), directCalls);
    for (qint64 usec : std::as_const(direct))
        QCOMPARE(usec, Usec);

    QCoreApplication::processEvents();
    QCOMPARE(reports, 1);
}

QTEST_GUILESS_MAIN(TstClockSetter)
#include "tst_clocksetter.moc"
