#pragma once

#include <QString>

class LogDatabase;
class MessageBoxes;
struct MeterState;

// Appends the finished connection (start and end stamps, volumes, chargeable
// MB, adapter of `state`) priced at `preisMB` (stored text, decimal comma).
// False after its own message when the row was not stored.
bool SaveConnection(LogDatabase& log, const MeterState& state, const QString& preisMB, MessageBoxes& boxes);
