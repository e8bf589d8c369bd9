#pragma once

// What the log's writer (LogDatabase) and its reader (the viewer's LogView)
// share about talking SQL to the log file.

#include "log/logdatabase.h"
#include "log/logquery.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

// The file as an SQLite URI: SQLite reads "file:" names as URIs, so the
// three characters it treats specially are escaped. `mode`: "rw" never
// creates the file (a missing file is an error); "ro" only reads.
QString logFileUri(const QString& path, QLatin1StringView mode);

// A Datum in its stored form; Null or other text reads as none.
std::optional<QDate> logDateOf(const QVariant& value);

// Prepares `sql`, binds its values and runs it, forward only. A statement
// that fails leaves the query inactive, with its error.
QSqlQuery execLogSql(const QSqlDatabase& db, const LogSql& sql);

// The totals of a row of logSums(); the failure when a row in them holds an
// impossible figure.
Result<LogTotals> logTotalsOf(const QSqlQuery& row);
