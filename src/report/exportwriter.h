#pragma once

// The logged connections of a range in one of three formats, written row by
// row: memory stays the same for ten rows or a million.
//   csv        RFC 4180, UTF-8, comma, decimal point, the log's field names
//   csv-excel  what German spreadsheet programs open with a double click:
//              UTF-8 with BOM, semicolon, decimal comma, dates TT.MM.JJJJ
//   json       {"format": "pegelwart-export", "version": 1, ...}
// docs/export.md describes them.

#include "settings/settings.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <optional>

class QIODevice;
class ReportLog;

enum class ExportFormat { Csv, CsvExcel, Json };

std::optional<ExportFormat> exportFormatNamed(const QString& name);

struct ExportRequest
{
    ExportFormat format = ExportFormat::Csv;
    QDate from;  // invalid: no lower bound
    QDate to;    // invalid: no upper bound
    Settings tariff;
    QDateTime generated;
};

// Reads the rows from `log` and writes them to `out`; false with the reason
// in `error` when the read or a write fails.
bool writeExport(ReportLog& log, const ExportRequest& request, QIODevice& out, QString* error);

// Writes the export to `path` atomically: under a temporary name, synced, then
// renamed over `path`. On failure `path` is as it was and `error` says why.
bool exportToFile(ReportLog& log, const ExportRequest& request, const QString& path, QString* error);

// The same for the log file at `logFile`, opened read-only for the export.
bool exportLogFile(const QString& logFile, const ExportRequest& request, const QString& path, QString* error);

// The range when neither bound is given: the billing period that holds `today`.
void defaultToBillingPeriod(ExportRequest& request, const QDate& today);

// "pegelwart-2026-12-01-bis-2026-12-31.csv": the range in a file name.
QString suggestedExportName(const ExportRequest& request);

// Text forms shared with the summary's JSON.
namespace ExportText {
// Shortest decimal form that reads back as the same number, with a point,
// never an exponent: 0.15, 3, 1234.5.
QByteArray decimal(double value);
// A JSON string with its quotes.
QByteArray jsonString(const QString& text);
// ISO 8601 with the local UTC offset of that moment: 2026-12-17T14:03:22+01:00.
QByteArray isoDateTime(const QDate& date, const QTime& time);
QByteArray isoDateTime(const QDateTime& moment);
} // namespace ExportText
