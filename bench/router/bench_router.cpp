// What metering the router costs beside metering a local adapter, in one run:
//   - the tick: the engine's MeterTick with the router as the adapter (its row
//     appended to the kernel's table from the last reading) against the tick
//     of an engine that meters the loopback from the kernel's table alone
//     (target <= 1.1: the network work is off the tick);
//   - idle: two engine processes side by side for 60 s with their real timers,
//     one metering the router at the default poll of 5 s, one the loopback;
//     their CPU time (all threads) against each other (target <= 1.2).
// The router is the scripted gateway on the loopback (python3), whose own
// CPU time is the router's, not ours: it runs beside the children, started by
// the parent, so the child that meters it watches no process of its own.

#include "common/clock.h"
#include "metering/netlinkiftablesource.h"
#include "router/routerclient.h"
#include "settings/registry.h"
#include "support/benchsupport.h"
#include "support/enginedesk.h"
#include "support/igdresponder.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

const QString RouterName = QStringLiteral("Router: Testbox");

void storeAdapter(const QString& name)
{
    Registry reg(AppPaths::fromEnvironment().registryFolder());
    reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
    reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("AdapName"), RegValue::fromText(name));
}

// One engine over its own XDG folders, metering `adapter` from `source`.
struct Meterer
{
    TestEnv env;
    SystemClock clock;
    std::unique_ptr<EngineDesk> desk;

    bool start(IfTableSource& source, RouterClient* router, const QString& adapter)
    {
        storeAdapter(adapter);
        desk = std::make_unique<EngineDesk>(clock, source, router, MessageBoxes::Answer::No);
        return desk->core->startUp(QString());
    }
    ~Meterer()
    {
        if (desk)
            desk->core->shutDown();
    }
};

// The scripted gateway and a client that has read it once.
struct Router
{
    SystemClock clock;
    IgdResponder igd;
    std::unique_ptr<RouterClient> client;

    // At the gateway another process runs on `ssdpPort`, or at one of its own.
    bool start(quint16 ssdpPort = 0)
    {
        QString error;
        if (!ssdpPort) {
            if (!igd.start({{QStringLiteral("rx"), 123456789.0}, {QStringLiteral("tx"), 987654.0}}, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return false;
            }
            ssdpPort = igd.ssdpPort();
        }
        RouterClient::Config c;
        c.searchAddress = IpAddress(QStringLiteral("127.0.0.1"));
        c.searchPort = ssdpPort;
        client = std::make_unique<RouterClient>(clock, c);
        client->start();
        QTimer deadline;
        deadline.start(10000);
        while (!client->counters().hasReading() && deadline.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return client->counters().hasReading();
    }
};

Meterer* g_local = nullptr;
Meterer* g_router = nullptr;

void BM_TickLocal(benchmark::State& state)
{
    for (auto _ : state)
        g_local->desk->core->MeterTick();
}

void BM_TickRouter(benchmark::State& state)
{
    for (auto _ : state)
        g_router->desk->core->MeterTick();
    if (g_router->desk->display.figures.isEmpty())
        state.SkipWithError("the router was never metered");
}

BENCHMARK(BM_TickLocal)->Repetitions(5);
BENCHMARK(BM_TickRouter)->Repetitions(5);

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A child: one engine with its real timers for `seconds`; prints its CPU seconds.
int idleChild(const QString& mode, int seconds, quint16 ssdpPort)
{
    NetlinkIfTableSource local;
    Router router;
    Meterer m;
    if (mode == QLatin1String("router")) {
        if (!router.start(ssdpPort))
            return 1;
        if (!m.start(local, router.client.get(), RouterName))
            return 1;
    } else if (!m.start(local, nullptr, QStringLiteral("lo"))) {
        return 1;
    }
    const double before = cpuSeconds();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::printf("%.6f %lld\n", cpuSeconds() - before, qlonglong(m.desk->display.figures.size()));
    return 0;
}

void idleComparison(const char* self, quint16 ssdpPort)
{
    constexpr int Seconds = 60;
    QProcess local;
    QProcess router;
    for (auto [p, mode] : {std::pair<QProcess*, const char*>{&local, "local"}, {&router, "router"}}) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QString::fromLocal8Bit(self),
                 {QStringLiteral("--idle-child"), QString::fromLatin1(mode), QString::number(Seconds),
                  QString::number(ssdpPort)});
    }
    double cpu[2] = {0, 0};
    int i = 0;
    for (QProcess* p : {&local, &router}) {
        p->waitForFinished((Seconds + 30) * 1000);
        cpu[i++] = p->readAll().split(' ').value(0).toDouble();
    }
    std::printf("\nIdle for %d s at the default poll (5 s), CPU of the whole engine process:\n", Seconds);
    std::printf("  local adapter  %8.3f s\n  router         %8.3f s\n", cpu[0], cpu[1]);
    if (cpu[0] > 0)
        std::printf("  router / local %8.2f   (target <= 1.20)\n", cpu[1] / cpu[0]);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    // --idle-child local|router SECONDS [SSDP-PORT of a gateway running elsewhere]
    if (argc >= 4 && QByteArray(argv[1]) == "--idle-child")
        return idleChild(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt(),
                         quint16(argc >= 5 ? QByteArray(argv[4]).toUInt() : 0));

    NetlinkIfTableSource local;
    Router router;
    if (!router.start()) {
        std::fprintf(stderr, "the scripted gateway was not found\n");
        return 1;
    }
    {
        Meterer localMeterer;
        if (!localMeterer.start(local, nullptr, QStringLiteral("lo")))
            return 1;
        g_local = &localMeterer;
        Meterer routerMeterer;
        if (!routerMeterer.start(local, router.client.get(), RouterName))
            return 1;
        g_router = &routerMeterer;

        benchmark::Initialize(&argc, argv);
        RatioReporter reporter({{"BM_TickRouter", "BM_TickLocal", 1.1}});
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        g_local = nullptr;
        g_router = nullptr;
    }
    idleComparison(argv[0], router.igd.ssdpPort());
    return 0;
}
