#pragma once

// The figures of the main window in their text forms, computed from the
// running connection, the day and period totals and the tariff.

#include "app/maindisplay.h"

struct LogTotals;
struct MeterState;
struct Settings;

// The display step of the tick; reads conDauer as the tick has just set it.
DisplayFigures ComputeDisplay(const MeterState& state, const Settings& settings, const LogTotals& day,
                              const LogTotals& mon);
