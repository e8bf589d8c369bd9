#include "support/benchsupport.h"

#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"

#include <cstdio>
#include <unistd.h>

MessageBoxes::Answer AnswerYes::show(const QString& text, const QString&, Icon, Buttons buttons, bool)
{
    std::fprintf(stderr, "box: %s\n", qPrintable(text));
    // A YesNo question gets Yes; any other set of buttons gets Ok.
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
}

namespace {

void readIfTable(benchmark::State& state, NetlinkIfTableSource& source)
{
    IfTable table;
    bool ok = false;
    for (auto _ : state) {
        ok = ReadIfTable(source, table);
        // Passing both the result and the buffer to DoNotOptimize stops the compiler from dropping
        // the read as unused.
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(table.buffer.constData());
    }
    // Only the last iteration's result is checked.
    if (!ok)
        state.SkipWithError("the reading failed");
    state.counters["interfaces"] = table.rowCount();
}

} // namespace

void BM_ReadIfTable(benchmark::State& state)
{
    NetlinkIfTableSource source;
    readIfTable(state, source);
}

void BM_ReadIfTableFull(benchmark::State& state)
{
    NetlinkIfTableSource source(QStringLiteral("/sys"), QStringLiteral("/proc"), std::chrono::milliseconds(0));
    readIfTable(state, source);
}

RatioReporter::RatioReporter(std::vector<Ratio> ratios, std::function<void()> preamble)
    : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular), m_ratios(std::move(ratios)),
      m_preamble(std::move(preamble))
{
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Only the median aggregate or a single unrepeated run is kept, so separate repetitions
        // never overwrite the median.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (!run.error_occurred && (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)))
        {
            // By function name, and by the full name where arguments tell runs apart.
            m_times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            // For example, a run "BM_X/5" is stored under "BM_X/5" and under "BM_X". With several
            // arguments, the "BM_X" entry holds whichever was reported last.
            m_times[run.run_name.str()] = m_times[run.run_name.function_name];
        }
    }
}

void RatioReporter::Finalize()
{
    ConsoleReporter::Finalize();
    if (m_preamble)
        m_preamble();
    for (const Ratio& r : m_ratios) {
        const auto a = m_times.find(r.name);
        const auto b = m_times.find(r.against);
        // A missing side or a zero yardstick skips the ratio rather than dividing by zero.
        if (a == m_times.end() || b == m_times.end() || b->second.first <= 0 || b->second.second <= 0)
            continue;
        std::printf("%s / %s: %.2f real time, %.2f CPU time", r.name.c_str(), r.against.c_str(),
                    a->second.first / b->second.first, a->second.second / b->second.second);
        if (r.target > 0)
            std::printf(" (target: at %s %.2f)", r.atLeast ? "least" : "most", r.target);
        std::printf("\n");
    }
}
