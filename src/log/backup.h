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
//     seconds that really passed, by the boot clock), lastDate, lastTime,
//     lastIf, and the start stamp they belong to (firstDate, firstTime), which
//     a wall clock set back before a period it had jumped into may move.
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
// False when the write failed.
bool BeginConnectionBackup(const MeterState& state, std::optional<qint64> logLastID, AppRegistry& recovery);

// The backup values in one write; false when it failed.
bool BackupConnection(const MeterState& state, const Settings& settings, const Clock& clock,
                      AppRegistry& recovery);

// What a backup stores that changes with the connection's traffic, as stored:
// the bytes, the costs and the adapter. Two backups with the same figures
// differ only by the clock's stamps (lastDauer, lastDate, lastTime).
struct BackupFigures
{
    qint64 rx = 0;
    qint64 tx = 0;
    QString costs;
    QString conIf;

    bool operator==(const BackupFigures&) const = default;
};
BackupFigures backupFigures(const MeterState& state, const Settings& settings);

// Asks whether to restore when the last run did not end cleanly and its
// connection is missing from the log. Only for an available log. `app` is
// the program key, where the tariff is stored.
void OfferRestore(LogDatabase& log, AppRegistry& recovery, AppRegistry& app, MessageBoxes& boxes);

// Appends the backed-up connection to the log; false after its own message.
bool RestoreLastConnection(LogDatabase& log, AppRegistry& recovery, AppRegistry& app, MessageBoxes& boxes);
