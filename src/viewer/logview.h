#pragma once

// The viewer's reading of the log: a read-only connection of its own to the
// log file, on which every read between two refreshes sees one state of the
// file (one SQLite read transaction). The count and sums in the status bar,
// the rows of the table and the bars of the chart therefore agree, even while
// the tool or another program appends rows; the tool's own connection is
// never held in a transaction by the viewer, so recording is never delayed.

#include "common/result.h"
#include "log/logdatabase.h"
#include "log/logquery.h"
#include "viewer/viewperiod.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

// The order of the table: one of the fixed fields, rows that tie in ID order.
struct LogSort
{
    LogField field = LogField::ID;
    Qt::SortOrder order = Qt::AscendingOrder;
    bool operator==(const LogSort&) const = default;
};

// The rows passing `filter` in `sort` order, `limit` of them from `offset`.
// Counted from the end (`fromEnd`), the rows come in reverse order, so a page
// near the end costs as little as one near the start.
LogSql logPageSql(const LogFilter& filter, const LogSort& sort, qint64 offset, int limit, bool fromEnd);

struct ViewSummary
{
    qint64 count = 0; // rows passing the filter
    LogTotals totals;
};

// Bytes sent and received on one Datum, over rows that have Datum,
// VolumenTX and VolumenRX.
struct DaySums
{
    QDate day;
    qint64 tx = 0;
    qint64 rx = 0;
    bool operator==(const DaySums&) const = default;
};

class LogView
{
public:
    LogView();
    ~LogView();
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;

    // Opens `filePath` for reading; the failure in SQLite's words.
    Status open(const QString& filePath);
    void close();
    bool isOpen() const { return m_open; }

    // Lets go of the state read so far: the next read sees the rows
    // committed since.
    void refresh();

    // Earliest and latest Datum, through the index on Datum; empty when no row
    // has a Datum that reads as a date.
    std::optional<DateRange> FindDateRange();
    // Count and sums of the rows passing `filter`, in one aggregate; the
    // failure when they cannot be read.
    Result<ViewSummary> summary(const LogFilter& filter);
    // Per-day sums of the rows passing `filter`, in one GROUP BY Datum, by day.
    Result<std::vector<DaySums>> daySums(const LogFilter& filter);
    // Values of the eleven fields of the rows [offset, offset + limit) in
    // `sort` order; empty on error.
    std::vector<QVariantList> rows(const LogFilter& filter, const LogSort& sort, qint64 offset, int limit,
                                   qint64 count);
    // A cheap guess at how many rows pass `filter`, from the ID and Datum
    // bounds of the log: decides whether the summary shows its progress bar.
    qint64 estimateRows(const LogFilter& filter);

private:
    QSqlQuery exec(const LogSql& sql);

    QString m_name;
    bool m_open = false;
    bool m_inSnapshot = false;
};
