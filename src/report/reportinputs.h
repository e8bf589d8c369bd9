#pragma once

// What the command line needs from the key store, read and never written:
// the tariff (with the settings' own defaults where a value is missing), the
// warning thresholds and budget, and the running connection's backup.

#include "settings/settings.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

class Registry;

// The running connection as its last backup holds it.
struct RunningBackup
{
    QDate firstDate;
    QTime firstTime;
    QDate lastDate;  // when the backup was written
    QTime lastTime;
    qint64 volRX = 0;
    qint64 volTX = 0;
    qint64 vol = 0;
    double costs = 0.0;
    QString iface;
};

struct ReportInputs
{
    // Every declared setting as stored; a missing one, or one that fails its
    // check, keeps its default.
    Settings settings;
    // The alerts' values, which their own feature declares: read by name,
    // as the program keeps them.
    QString warnProzent;  // "80;90;100" when missing; empty: no thresholds
    QString budget;       // empty: no budget
    // Nothing when the last run ended cleanly or no backup was ever written.
    std::optional<RunningBackup> running;
};

// Nothing, with the reason in `error`, when a key file is there but cannot be
// read or is no sound export; a missing key gives the defaults.
std::optional<ReportInputs> readReportInputs(const Registry& registry, bool devMode, QString* error);
