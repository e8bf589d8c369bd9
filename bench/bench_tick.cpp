// The metering tick of the real engine against the reading it stands on: one
// ReadIfTable that asks the kernel for the whole table (the tick itself mostly
// asks for the counters alone, which is reported beside it). The engine is started as the program
// starts it (key store and log in a temporary XDG folder, the real main
// window on the offscreen platform), then its timers are stopped and the tick
// is called directly:
//   - no change: the counters stand still, the tick reads and skips the display;
//   - redraw: test mode adds 10240 bytes a tick, so every tick rewrites the
//     figures (the labels whose text changed) and the tooltip source;
//   - redraw, painted: the same, then the events it leaves are processed, so
//     the changed labels are painted into the window's backing store;
//   - and, for the idle cost, one backup of the running connection.
// As root it runs inside a network namespace with ten interfaces (lo, veth0
// and four more veth pairs) and meters the quiet veth0; without root it
// meters the host's first interface, which may carry traffic.

#include "app/germanlocale.h"
#include "app/program.h"
#include "app/trayicon.h"
#include "common/clock.h"
#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"
#include "settings/registry.h"
#include "support/benchsupport.h"
#include "support/netns.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

// The system's clock, which the backup benchmark moves on a second at a time.
class SteppingClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime().addSecs(m_offset); }
    qint64 msecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch() + m_offset * 1000; }
    qint64 bootMsecs() const override { return m_real.bootMsecs() + m_offset * 1000; }
    void step() { ++m_offset; }

private:
    SystemClock m_real;
    qint64 m_offset = 0;
};

// The program as main() builds it, with the table from the kernel.
struct Engine
{
    SteppingClock clock;
    AnswerYes boxes;
    NetlinkIfTableSource ifSource;
    QtTrayHost tray;
    std::unique_ptr<Program> program;
    qint64 redraws = 0;
    bool testMode = false;

    bool start(int adapChoice)
    {
        Registry reg(AppPaths::fromEnvironment().registryFolder());
        if (!reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()))
            return false;
        // The benchmark calls the tick and the backup itself: the timers wait for weeks.
        const std::pair<const char*, QString> values[] = {{"AdapChoice", QString::number(adapChoice)},
                                                          {"ReadIfInt", QStringLiteral("2000000000")},
                                                          {"BAKInt", QStringLiteral("2000000")},
                                                          // Every alert is checked on each redraw, none fires.
                                                          {"FreiVol", QStringLiteral("1000000")},
                                                          {"Budget", QStringLiteral("999999")}};
        for (const auto& [name, text] : values) {
            if (!reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString::fromLatin1(name),
                                   RegValue::fromText(text)))
                return false;
        }
        program = std::make_unique<Program>(
            Program::Platform{clock, boxes, ifSource, tray, AppPaths::fromEnvironment()});
        QObject::connect(&program->core(), &AppCore::figuresChanged, &program->core(),
                         [this](const TickFigures&) { ++redraws; });
        if (!program->startUp(QString()))
            return false;
        QCoreApplication::processEvents();
        return !program->core().log().dbMissing();
    }
    AppCore& core() { return program->core(); }
};

Engine* g_engine = nullptr;
QString g_metered;

void BM_TickNoChange(benchmark::State& state)
{
    AppCore& core = g_engine->core();
    core.MeterTick(); // settles the previous-tick copies
    const qint64 before = g_engine->redraws;
    for (auto _ : state)
        core.MeterTick();
    if (g_engine->redraws != before)
        state.SkipWithError("the counters moved: not a quiet adapter");
}

// Test mode stays on for the redraw runs and off otherwise.
void setTestMode(bool on)
{
    if (g_engine->testMode != on) {
        g_engine->core().cmdTestClicked();
        g_engine->testMode = on;
    }
}

void BM_TickRedraw(benchmark::State& state)
{
    AppCore& core = g_engine->core();
    setTestMode(true);
    const qint64 before = g_engine->redraws;
    for (auto _ : state)
        core.MeterTick();
    setTestMode(false);
    QCoreApplication::processEvents();
    state.counters["redraws_per_tick"] = double(g_engine->redraws - before) /
                                         double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_TickRedrawPainted(benchmark::State& state)
{
    AppCore& core = g_engine->core();
    setTestMode(true);
    for (auto _ : state) {
        core.MeterTick();
        QCoreApplication::processEvents();
    }
    setTestMode(false);
}

// What the forecast adds to a redraw: its alert check and live rate on the
// figures of the display step, alone (BM_TickRedraw includes it).
void BM_ForecastCheck(benchmark::State& state)
{
    ForecastCore& forecast = g_engine->core().forecast();
    const PeriodUse use = forecast.use();
    const Tariff tariff = forecast.tariff();
    qint64 rx = 0;
    for (auto _ : state) {
        rx += 10240;
        forecast.tickFigures(use, tariff, rx, 0);
    }
    if (!forecast.fired().percents.isEmpty() || forecast.fired().budget)
        state.SkipWithError("an alert fired: the check measured is not the quiet one");
}

// One tmrToReg event on an idle line: the seven backup values, of which only
// the time of the backup has changed since the last one (a second later here).
void BM_BackupIdle(benchmark::State& state)
{
    for (auto _ : state) {
        g_engine->clock.step();
        g_engine->core().BackupConnection();
    }
}

BENCHMARK(BM_ReadIfTableFull)->Repetitions(5);
BENCHMARK(BM_ReadIfTable)->Repetitions(5);
BENCHMARK(BM_TickNoChange)->Repetitions(5);
BENCHMARK(BM_TickRedraw)->Repetitions(5);
BENCHMARK(BM_TickRedrawPainted)->Repetitions(5);
BENCHMARK(BM_ForecastCheck)->Repetitions(5);
BENCHMARK(BM_BackupIdle)->Repetitions(5);

int runBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        qputenv(var, QFile::encodeName(dir.path() + QLatin1Char('/') + QLatin1String(var)));
    QDir().mkpath(dir.path() + QStringLiteral("/XDG_RUNTIME_DIR"));
    QFile::setPermissions(dir.path() + QStringLiteral("/XDG_RUNTIME_DIR"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    useGermanInterface(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // Inside the namespace the pair's own end; on the host the first row.
    int position = 1;
    if (const auto ns = NetNs::fromEnvironment()) {
        NetlinkIfTableSource source;
        IfTable table;
        if (ReadIfTable(source, table))
            position = int(table.findByDescription(ns->ifName()));
    } else {
        std::printf("not root: metering the host's table, whose first adapter may carry traffic\n");
    }
    Engine engine;
    if (position < 1 || !engine.start(position)) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    g_engine = &engine;
    g_metered = QStringLiteral("row %1").arg(position);
    if (const auto ns = NetNs::fromEnvironment())
        g_metered = ns->ifName();

    RatioReporter reporter({{"BM_ReadIfTable", "BM_ReadIfTableFull"},
                            {"BM_TickNoChange", "BM_ReadIfTableFull", 1.3},
                            {"BM_TickRedraw", "BM_ReadIfTableFull", 3.0},
                            {"BM_TickRedrawPainted", "BM_ReadIfTableFull"},
                            {"BM_BackupIdle", "BM_ReadIfTableFull"},
                            // A tick with the check against one without: (1 + x) at most 1,05.
                            {"BM_ForecastCheck", "BM_TickRedraw", 0.05}},
                           [] { std::printf("metered adapter: %s\n", qPrintable(g_metered)); });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    engine.core().shutDown();
    g_engine = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return NetNs::runInside(argc, argv, runBenchmarks, [](NetNs& ns, QString* error) {
        for (int i = 0; i < 4; ++i) {
            if (!ns.addVethPair(QStringLiteral("vethA%1").arg(i), QStringLiteral("vethB%1").arg(i), true,
                                error))
                return false;
        }
        return true;
    });
}
