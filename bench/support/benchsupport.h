#pragma once

// What the benchmarks share: an unattended user, child processes that end
// with the benchmark, and the yardstick of one table reading.

#include "common/messageboxes.h"

#include <benchmark/benchmark.h>

// Answers every question with Yes and prints what it was shown.
class AnswerYes final : public MessageBoxes
{
public:
    Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                bool systemModal = false) override;
};

// In a child between fork and exec: it dies when the benchmark does.
void dieWithParent();

// One ReadIfTable over the kernel's table per iteration: the yardstick the
// other figures are measured against in the same run.
void BM_ReadIfTable(benchmark::State& state);
