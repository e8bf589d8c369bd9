#pragma once

// What the benchmarks share: an unattended user, the yardstick of one table
// reading, and the report of each figure against its yardstick.

#include "common/messageboxes.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Answers every question with Yes and prints what it was shown.
class AnswerYes final : public MessageBoxes
{
public:
    Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                bool systemModal = false) override;
};

// One ReadIfTable over the kernel's table per iteration, as the tick reads it:
// mostly the counters alone, the links taken from the last full dump.
void BM_ReadIfTable(benchmark::State& state);
// One ReadIfTable that asks the kernel for the whole table every time: the
// yardstick the tick's figures are measured against in the same run.
void BM_ReadIfTableFull(benchmark::State& state);

// One figure in units of another measured in the same run.
struct Ratio
{
    std::string name;     // the benchmark's function name, or its full name with arguments
    std::string against;  // the yardstick's function name
    double target = 0.0;  // 0: no target
    bool atLeast = false; // the target is a lower bound
};

// The console report, then each ratio in real and CPU time. With repetitions
// the median stands for a benchmark, else its one run.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<Ratio> ratios, std::function<void()> preamble = {});
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::vector<Ratio> m_ratios;
    std::function<void()> m_preamble;
    std::map<std::string, std::pair<double, double>> m_times; // real, CPU
};
