#pragma once

// The log as the command line reads it beside a running Pegelwart: a
// connection of its own, opened read-only (SQLite's WAL lets it read while the
// tool appends), never writing, never waiting on the tool's single-instance lock.

#include "log/logdatabase.h"
#include "log/logquery.h"

#include <QString>

#include <functional>
#include <optional>

class QSqlQuery;

struct LogSummary
{
    qint64 count = 0;
    LogTotals totals;
};

class ReportLog
{
public:
    ReportLog();
    ~ReportLog();
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    // False with the reason in `error`: no file, no log, unreadable.
    bool open(const QString& filePath, QString* error);

    // The received, sent and total bytes, costs and rows of the days
    // from..to and of `day`, from one state of the file (Dauer is left out).
    struct RangeAndDay
    {
        LogSummary range;
        LogSummary day;
    };
    std::optional<RangeAndDay> sumRangeAndDay(const QDate& from, const QDate& to, const QDate& day, QString* error);

    // Calls `onRow` for every row passing `filter`, by Datum and then ID, the
    // query positioned on the row (fields in table order). One row at a time
    // is held; false when the read fails or `onRow` returns false.
    bool forEachRow(const LogFilter& filter, const std::function<bool(const QSqlQuery&)>& onRow,
                    QString* error);

private:
    QSqlQuery exec(const LogSql& sql, QString* error);

    QString m_name;
    bool m_open = false;
};

// The rows of `filter` in export order: by Datum, then ID. The index on Datum
// already holds that order, so the rows stream without a sort.
LogSql exportRowsSql(const LogFilter& filter);
