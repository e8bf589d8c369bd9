#pragma once

// The running connection's copy in the key store, the clean-exit flag, and
// the offer at start-up to write a connection lost by an unclean exit into
// the log.

class AppRegistry;
class Clock;
class LogDatabase;
class MessageBoxes;
struct MeterState;
struct Settings;

// Seven writes: lastVolRX, lastVolTX, lastVol, lastCosts, lastDate, lastTime, lastIf.
void BackupConnection(const MeterState& state, const Settings& settings, const Clock& clock, AppRegistry& app);

// Asks whether to restore when the last run did not end cleanly and its
// connection is missing from the log. Only for an available log.
void OfferRestore(LogDatabase& log, AppRegistry& app, MessageBoxes& boxes);

// Appends the backed-up connection to the log; false after its own message.
bool RestoreLastConnection(LogDatabase& log, AppRegistry& app, MessageBoxes& boxes);
