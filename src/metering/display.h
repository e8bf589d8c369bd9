#pragma once

// The display step of the tick in its text forms, computed from the running
// connection, the day and period totals and the tariff.

#include "metering/tickfigures.h"

struct LogTotals;
struct MeterState;
struct Settings;

// The fourteen figures of the main window; reads conDauer as the tick has just set it.
DisplayFigures ComputeDisplay(const MeterState& state, const Settings& settings, const LogTotals& day,
                              const LogTotals& mon);

// The tray icon's tooltip: the running connection and today.
QString TrayToolTip(const MeterState& state, const Settings& settings, const LogTotals& day);

// The title-bar overlay: "1536,0 kB - 0,0123 € / 20480,5 kB - 1,25 €".
QString TitleText(const MeterState& state, const LogTotals& day);
