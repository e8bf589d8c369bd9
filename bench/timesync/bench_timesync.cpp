// What the clock synchronisation adds to a metering tick while it has nothing
// to do. The tick reaches it only through its guard (done? option ticked?
// attempt pending?) and the startTimeSync hook; idle with the option off, held
// down, or done, the guard fails and TimeSync runs no code, and it keeps no
// socket and no running timer that could wake the event loop. Measured:
//   - the tick's guard with a real TimeSync behind the hook, in each of those
//     states, against a tick with no hook and the option off;
//   - one pass of the event loop with an idle TimeSync against none.

#include "timesync/timesync.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Reports every attempt as refused; never reached in these states.
class NoClock final : public ClockSetter
{
public:
    void setClock(qint64, Done done) override { done(ClockSetResult::Refused); }
};

class NoIndicator final : public TimeSyncIndicator
{
public:
    void showTimeSync(const QString&, Background) override {}
};

struct Wired
{
    bool timeSyncStarted = false;
    bool timeSyncDone = false;
    NoClock clock;
    NoIndicator indicator;
    QtSyncTimerFactory timers;
    TimeSync sync{timeSyncStarted, timeSyncDone, clock, indicator, timers};
    int attempts = 0;
    std::function<void()> startTimeSync = [this] {
        ++attempts;
        sync.StartTimeSync();
    };
};

// The trigger as the metering tick runs it on a display refresh.
inline void tickTrigger(bool& started, bool done, bool optionTicked, const std::function<void()>& hook)
{
    if (!done && optionTicked && !started) {
        started = true;
        if (hook)
            hook();
    }
}

enum Case { NoHook, IdleOptionOff, HeldDown, Done };

void BM_TickTrigger(benchmark::State& state)
{
    Wired w;
    bool optionTicked = true;
    switch (state.range(0)) {
    case NoHook:
        w.startTimeSync = nullptr;
        optionTicked = false;
        break;
    case IdleOptionOff:
        optionTicked = false;
        break;
    case HeldDown: // timeSyncStarted stays set until the hold-down runs out
        w.timeSyncStarted = true;
        break;
    case Done:
        w.timeSyncStarted = true;
        w.timeSyncDone = true;
        break;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(optionTicked);
        benchmark::DoNotOptimize(w.timeSyncDone);
        tickTrigger(w.timeSyncStarted, w.timeSyncDone, optionTicked, w.startTimeSync);
        benchmark::ClobberMemory();
    }
    if (w.attempts != 0)
        state.SkipWithError("an attempt started");
}
BENCHMARK(BM_TickTrigger)
    ->ArgName("case")
    ->Arg(NoHook)
    ->Arg(IdleOptionOff)
    ->Arg(HeldDown)
    ->Arg(Done)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_EventLoopPass(benchmark::State& state)
{
    std::unique_ptr<Wired> w;
    if (state.range(0))
        w = std::make_unique<Wired>();
    for (auto _ : state)
        QCoreApplication::processEvents();
}
BENCHMARK(BM_EventLoopPass)
    ->ArgName("with_timesync")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
