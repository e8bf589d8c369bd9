// One display refresh with the title-bar overlay on, while the front window
// stays the same, on an X server of its own (Xvfb): with 5 and with 200 open
// windows, under openbox (_NET_ACTIVE_WINDOW) and without a window manager
// (the focus window). The yardstick of the same run is one bare round trip to
// the same server. Needs Xvfb and openbox; says so and does nothing without them.

#include "support/xserver.h"
#include "titlebar/desktop/x11windowsystem.h"
#include "titlebar/titlebar.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// A desktop of windows, the first of them in front and decorated.
struct Desktop
{
    XServer x;
    std::unique_ptr<XTestClient> client;
    std::unique_ptr<X11WindowSystem> windows;
    std::unique_ptr<Titlebar> overlay;
    std::vector<std::uint32_t> opened;
    QString error;

    explicit Desktop(const QString& windowManager)
    {
        XServer::Options options;
        options.windowManager = windowManager;
        if (!x.start(options, &error))
            return;
        client = std::make_unique<XTestClient>(x.display());
        windows = std::make_unique<X11WindowSystem>(x.display().toLatin1());
        overlay = std::make_unique<Titlebar>(*windows);
    }

    // Opens windows up to `count`; the first one is brought to the front.
    bool ensureWindows(int count)
    {
        while (int(opened.size()) < count) {
            const auto w = client->createWindow(QStringLiteral("Fenster %1 - Anwendung").arg(opened.size() + 1));
            if (!w)
                return false;
            opened.push_back(w);
            if (opened.size() == 1 && !client->activate(w))
                return false;
        }
        return true;
    }
};

// One X server per window manager and window count, set up before any timing.
std::map<std::pair<QString, int>, std::unique_ptr<Desktop>>& desktops()
{
    static std::map<std::pair<QString, int>, std::unique_ptr<Desktop>> all;
    return all;
}

bool prepareDesktop(const QString& windowManager, int windowCount)
{
    auto d = std::make_unique<Desktop>(windowManager);
    if (d->error.isEmpty() && !d->ensureWindows(windowCount))
        d->error = QStringLiteral("cannot open the windows");
    if (d->error.isEmpty()) {
        // Decorated once, so each timed refresh finds the same window in front.
        d->overlay->ShowCostsInTitle(QStringLiteral("0,0 kB"));
        d->windows->sync();
        if (d->overlay->titleWnd() != d->opened.front())
            d->error = QStringLiteral("the first window is not in front");
    }
    if (!d->error.isEmpty())
        std::fprintf(stderr, "%s, %d windows: %s\n", windowManager.isEmpty() ? "no window manager" : "openbox",
                     windowCount, qPrintable(d->error));
    const bool ok = d->error.isEmpty();
    desktops()[{windowManager, windowCount}] = std::move(d);
    return ok;
}

void refresh(benchmark::State& state, const QString& windowManager)
{
    Desktop& d = *desktops().at({windowManager, int(state.range(0))});
    // The texts change as the volume does, so every refresh sets a title.
    const QString texts[2] = {QStringLiteral("1536,0 kB - 0,0123 € / 20480,5 kB - 1,25 €"),
                              QStringLiteral("1537,0 kB - 0,0124 € / 20481,5 kB - 1,25 €")};
    const quint64 before = d.windows->roundTrips();
    qint64 i = 0;
    for (auto _ : state)
        d.overlay->ShowCostsInTitle(texts[i++ & 1]);
    d.windows->sync();
    if (d.overlay->titleWnd() != d.opened.front())
        state.SkipWithError("the front window changed");
    state.counters["round_trips"] = benchmark::Counter(double(d.windows->roundTrips() - before) / double(i));
}

void BM_Refresh_Openbox(benchmark::State& state)
{
    refresh(state, QStringLiteral("openbox"));
}
void BM_Refresh_NoWindowManager(benchmark::State& state)
{
    refresh(state, QString());
}
// The yardstick: one request and its reply, nothing else.
void BM_BareRoundTrip(benchmark::State& state)
{
    Desktop& d = *desktops().at({QStringLiteral("openbox"), 5});
    for (auto _ : state)
        d.windows->sync();
}

BENCHMARK(BM_BareRoundTrip)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Refresh_Openbox)->Arg(5)->Arg(200)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Refresh_NoWindowManager)->Arg(5)->Arg(200)->Repetitions(5)->ReportAggregatesOnly(true);

// Time on a CPU of all threads of a process, from the scheduler's statistics.
double cpuNs(qint64 pid)
{
    double sum = 0.0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            sum += f.readAll().split(' ').value(0).toDouble();
    }
    return sum;
}

// Per refresh, in ns: wall time, and CPU time of this process, of the X
// server and of the window manager.
struct Cost
{
    double wall = 0.0;
    double self = 0.0;
    double server = 0.0;
    double windowManager = 0.0;
};

// The machine is shared, so the two window counts are timed in alternation,
// 200 refreshes at a time, and compared round by round: the median of the
// wall-time ratios is the figure the target is set in. CPU times are summed.
double pairedRatio(const QString& windowManager, Cost* few, Cost* many, int rounds = 41, int refreshes = 200)
{
    const QString texts[2] = {QStringLiteral("1536,0 kB - 0,0123 € / 20480,5 kB - 1,25 €"),
                              QStringLiteral("1537,0 kB - 0,0124 € / 20481,5 kB - 1,25 €")};
    auto time = [&](int windows, Cost* sum) {
        Desktop& d = *desktops().at({windowManager, windows});
        d.windows->sync();
        const qint64 self = QCoreApplication::applicationPid();
        const double c0[3] = {cpuNs(self), cpuNs(d.x.serverPid()), cpuNs(d.x.windowManagerPid())};
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < refreshes; ++i)
            d.overlay->ShowCostsInTitle(texts[i & 1]);
        d.windows->sync();
        const double wall = double(t.nsecsElapsed());
        sum->wall += wall / (double(rounds) * refreshes);
        sum->self += (cpuNs(self) - c0[0]) / (double(rounds) * refreshes);
        sum->server += (cpuNs(d.x.serverPid()) - c0[1]) / (double(rounds) * refreshes);
        if (d.x.windowManagerPid())
            sum->windowManager += (cpuNs(d.x.windowManagerPid()) - c0[2]) / (double(rounds) * refreshes);
        return wall;
    };
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        if (r & 1) {
            const double m = time(200, many);
            ratios.push_back(m / time(5, few));
        } else {
            const double f = time(5, few);
            ratios.push_back(time(200, many) / f);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Prints the figures the targets are set in: round trips per refresh, and the
// refresh with 200 windows against the one with 5.
class TargetReporter final : public benchmark::ConsoleReporter
{
public:
    TargetReporter() : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            Figure& f = m_figures[run.run_name.function_name + "/" + run.run_name.args];
            f.realNs = run.GetAdjustedRealTime();
            const auto rt = run.counters.find("round_trips");
            f.roundTrips = rt == run.counters.end() ? 0.0 : double(rt->second);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const Figure* bare = find("BM_BareRoundTrip/");
        for (const char* family : {"BM_Refresh_Openbox", "BM_Refresh_NoWindowManager"}) {
            const Figure* few = find(std::string(family) + "/5");
            const Figure* many = find(std::string(family) + "/200");
            if (!few || !many || few->realNs <= 0)
                continue;
            const QString wm = std::string(family) == "BM_Refresh_Openbox" ? QStringLiteral("openbox") : QString();
            Cost c5, c200;
            const double paired = pairedRatio(wm, &c5, &c200);
            std::printf("%s: %.2f round trips per refresh (target: at most 3); 200 / 5 windows: %.2f of the "
                        "medians above, %.2f paired (target: at most 1.20)",
                        family, std::max(few->roundTrips, many->roundTrips), many->realNs / few->realNs, paired);
            std::printf("\n  per refresh, 5 / 200 windows, us: wall %.1f / %.1f; CPU of this process %.1f / %.1f, "
                        "of Xvfb %.1f / %.1f, of the window manager %.1f / %.1f",
                        c5.wall / 1000, c200.wall / 1000, c5.self / 1000, c200.self / 1000, c5.server / 1000,
                        c200.server / 1000, c5.windowManager / 1000, c200.windowManager / 1000);
            std::printf("\n  CPU of this process and Xvfb, 200 / 5 windows: %.2f", (c200.self + c200.server) /
                                                                                  (c5.self + c5.server));
            if (bare && bare->realNs > 0)
                std::printf("; one refresh = %.2f bare round trips", few->realNs / bare->realNs);
            std::printf("\n");
        }
    }

private:
    struct Figure
    {
        double realNs = 0.0;
        double roundTrips = 0.0;
    };
    const Figure* find(const std::string& name) const
    {
        const auto it = m_figures.find(name);
        return it == m_figures.end() ? nullptr : &it->second;
    }
    std::map<std::string, Figure> m_figures;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (const QString& wm : {QString(), QStringLiteral("openbox")}) {
        XServer::Options options;
        options.windowManager = wm;
        const QString why = XServer::unavailableReason(options);
        if (!why.isEmpty()) {
            std::printf("bench_titlebar skipped: %s\n", qPrintable(why));
            return 0;
        }
    }
    for (const QString& wm : {QStringLiteral("openbox"), QString()}) {
        for (int count : {5, 200}) {
            if (!prepareDesktop(wm, count))
                return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
