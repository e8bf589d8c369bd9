#pragma once

#include <QString>

class LogDatabase;
class MessageBoxes;
struct MeterState;

// Appends the finished connection (start and end stamps, volumes, chargeable
// MB, adapter of `state`) priced at `preisMB` (stored text, decimal comma).
// False after its own message when the row was not stored.
// An adapter description as the field Interface stores it: up to its first
// NUL, at most 63 characters.
QString InterfaceFieldText(const QString& description);

bool SaveConnection(LogDatabase& log, const MeterState& state, const QString& preisMB, MessageBoxes& boxes);
