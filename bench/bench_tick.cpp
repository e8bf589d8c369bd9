// The metering tick of the real engine against the reading it stands on: one
// ReadIfTable over the kernel's table. The engine is started as the program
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

#include "support/benchsupport.h"
#include "app/appcore.h"
#include "app/germanlocale.h"
#include "app/mainwindow.h"
#include "app/trayicon.h"
#include "common/clock.h"
#include "common/messageboxes.h"
#include "log/backup.h"
#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"
#include "settings/memoryoptions.h"
#include "settings/registry.h"
#include "support/netns.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// The program as main() builds it, with the table from the kernel.
struct Engine
{
    SystemClock clock;
    AnswerYes boxes;
    NetlinkIfTableSource ifSource;
    QtTrayHost tray;
    MemoryOptions options;
    MainWindow frmMain{options, tray};
    std::unique_ptr<AppCore> core;

    bool start(int adapChoice)
    {
        Registry reg(AppPaths::fromEnvironment().registryFolder());
        if (!reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()) ||
            !reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("AdapChoice"),
                               RegValue::fromText(QString::number(adapChoice))))
            return false;
        core = std::make_unique<AppCore>(AppPaths::fromEnvironment(),
                                         AppCore::Platform{clock, boxes, ifSource, frmMain, options});
        options.attachSettings(core->settings());
        frmMain.attachCore(*core);
        if (!core->startUp(QString()))
            return false;
        frmMain.show();
        QCoreApplication::processEvents();
        // The benchmark calls the tick itself.
        core->tmrReadIf.stop();
        core->tmrToReg.stop();
        return !core->log().dbMissing();
    }
};

Engine* g_engine = nullptr;
QString g_metered;

void BM_TickNoChange(benchmark::State& state)
{
    AppCore& core = *g_engine->core;
    core.metering().MeterTick(); // settles the previous-tick copies
    const qint64 before = core.meter().conVol;
    for (auto _ : state)
        core.metering().MeterTick();
    if (core.meter().conVol != before)
        state.SkipWithError("the counters moved: not a quiet adapter");
}

// Test mode stays on for the redraw runs and off otherwise.
void setTestMode(bool on)
{
    if (g_engine->core->meter().testMode != on)
        g_engine->core->cmdTestClicked();
}

void BM_TickRedraw(benchmark::State& state)
{
    AppCore& core = *g_engine->core;
    setTestMode(true);
    const qint64 before = core.meter().conVol;
    for (auto _ : state)
        core.metering().MeterTick();
    setTestMode(false);
    QCoreApplication::processEvents();
    state.counters["KB_per_tick"] = double(core.meter().conVol - before) / 1024.0 /
                                    double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_TickRedrawPainted(benchmark::State& state)
{
    AppCore& core = *g_engine->core;
    setTestMode(true);
    for (auto _ : state) {
        core.metering().MeterTick();
        QCoreApplication::processEvents();
    }
    setTestMode(false);
}

// One tmrToReg event on an idle line: the seven backup values, of which only
// the time of the backup has changed since the last one (a second later here).
void BM_BackupIdle(benchmark::State& state)
{
    class SteppingClock final : public Clock
    {
    public:
        QDateTime now() const override { return m_now; }
        void step() { m_now = m_now.addSecs(1); }

    private:
        QDateTime m_now = QDateTime::currentDateTime();
    } clock;
    AppCore& core = *g_engine->core;
    for (auto _ : state) {
        clock.step();
        BackupConnection(core.meter(), core.settings(), clock, core.appRegistry());
    }
}

BENCHMARK(BM_ReadIfTable)->Repetitions(5);
BENCHMARK(BM_TickNoChange)->Repetitions(5);
BENCHMARK(BM_TickRedraw)->Repetitions(5);
BENCHMARK(BM_TickRedrawPainted)->Repetitions(5);
BENCHMARK(BM_BackupIdle)->Repetitions(5);

// Prints each tick in units of one reading (medians of the repetitions).
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    RatioReporter() : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred &&
                (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)))
                m_times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto read = m_times.find("BM_ReadIfTable");
        if (read == m_times.end() || read->second.first <= 0 || read->second.second <= 0)
            return;
        std::printf("metered adapter: %s\n", qPrintable(g_metered));
        const std::pair<const char*, double> ticks[] = {{"BM_TickNoChange", 1.3},
                                                        {"BM_TickRedraw", 3.0},
                                                        {"BM_TickRedrawPainted", 0.0},
                                                        {"BM_BackupIdle", 0.0}};
        for (const auto& [name, target] : ticks) {
            const auto t = m_times.find(name);
            if (t == m_times.end())
                continue;
            std::printf("%-21s / ReadIfTable: %.2f real time, %.2f CPU time", name,
                        t->second.first / read->second.first, t->second.second / read->second.second);
            if (target > 0)
                std::printf(" (target: at most %.2f)", target);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::pair<double, double>> m_times; // real, CPU
};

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
    g_metered = engine.core->meter().conIf;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    engine.core->shutDown();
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
