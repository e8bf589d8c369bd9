#pragma once

// The running connection's copy in the key store, the clean-exit flag, and
// the offer at start-up to write a connection lost by an unclean exit into
// the log.
//
// Each log keeps its recovery values in a key of its own (recoveryKey). Values
// that belong together are written in one replacement of the key's file, so a
// kill at any instant leaves either the old or the new set:
//   - a new connection: firstDate, firstTime, the backup values zeroed (ending
//     at the start) and logLastID, the highest ID in the log at that moment;
//   - a backup: lastVolRX, lastVolTX, lastVol, lastCosts, lastDauer (the
//     seconds that really passed, by the boot clock), lastDate, lastTime, lastIf.
// The backed-up connection is in the log exactly when a row numbered above
// logLastID began at firstDate firstTime; it is offered otherwise.

#include <QString>

#include <optional>

class AppRegistry;
class Clock;
class LogDatabase;
class MessageBoxes;
struct MeterState;
struct Settings;

// The key of the recovery values: the program key for the log of normal runs,
// its subkey Dev for the log of "/DEV" runs.
QString recoveryKey(bool devMode);

// The start of a new connection (conStartDate, conStartTime, conIf of
// `state`); `logLastID` is the highest ID in the log, nothing without a log.
void BeginConnectionBackup(const MeterState& state, std::optional<qint64> logLastID, AppRegistry& recovery);

// The seven backup values in one write.
void BackupConnection(const MeterState& state, const Settings& settings, const Clock& clock, AppRegistry& recovery);

// Asks whether to restore when the last run did not end cleanly and its
// connection is missing from the log. Only for an available log. `app` is
// the program key, where the tariff is stored.
void OfferRestore(LogDatabase& log, AppRegistry& recovery, AppRegistry& app, MessageBoxes& boxes);

// Appends the backed-up connection to the log; false after its own message.
bool RestoreLastConnection(LogDatabase& log, AppRegistry& recovery, AppRegistry& app, MessageBoxes& boxes);
