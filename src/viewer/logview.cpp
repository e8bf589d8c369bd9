/*
 * Reads the connection log read-only through a SQLite connection of its own, named per instance so
 * several views never share one. exec opens a read transaction on the first read and keeps it
 * until refresh commits it, so all reads between two refreshes see one state of the file. On top
 * of exec it finds the log's first and last day, sums and day sums for a filter, pages of rows in
 * any sort order, and a quick row estimate.
 */
#include "viewer/logview.h"

#include "log/logsql.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>

namespace {

// A Datum of the stored form; other text left by other programs reads as none.
const QLatin1StringView kDatumForm("Datum GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'");

} // namespace

LogSql logPageSql(const LogFilter& filter, const LogSort& sort, qint64 offset, int limit, bool fromEnd)
{
    // The direction flips when reading from the end: an ascending view read from the end queries
    // DESC, and rows() reverses the page. Ties fall back to ID, DESC only from the end, so after
    // that reversal tied rows come in ascending ID either way.
    LogSql sql{QLatin1String("SELECT ") + logFieldList() + QLatin1String(" FROM tbl_Data"), {}};
    appendWhere(filter, sql);
    const bool ascending = (sort.order == Qt::AscendingOrder) != fromEnd;
    const QLatin1StringView dir(ascending ? " ASC" : " DESC");
    sql.text += QLatin1String(" ORDER BY ") + logFieldName(sort.field) + dir;
    if (sort.field != LogField::ID)
        sql.text += QLatin1String(", ID") + (fromEnd ? QLatin1String(" DESC") : QLatin1String(" ASC"));
    sql.text += QLatin1String(" LIMIT ? OFFSET ?");
    sql.values << limit << offset;
    return sql;
}

LogView::LogView()
{
    static QAtomicInteger<quint64> counter;
    // The atomic counter keeps names distinct even when views are made on several threads.
    m_name = QStringLiteral("pegelwart-viewer-%1").arg(++counter);
}

LogView::~LogView()
{
    close();
}

Status LogView::open(const QString& filePath)
{
    close();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        // QSQLITE_BUSY_TIMEOUT makes a read wait up to 5000 ms while another process holds a lock
        // on the file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        db.setDatabaseName(logFileUri(filePath, QLatin1StringView("ro")));
        m_open = db.open();
        if (m_open) {
            // Fails on a file that is no log, before the viewer shows anything of it.
            QSqlQuery q(db);
            m_open = q.exec(QStringLiteral("SELECT ") + logFieldList() + QStringLiteral(" FROM tbl_Data LIMIT 0"));
            if (!m_open)
                error = q.lastError().text();
        } else {
            error = db.lastError().text();
        }
    }
    if (m_open)
        return {};
    close();
    return Failure{error};
}

void LogView::close()
{
    m_open = false;
    m_inSnapshot = false;
    removeSqlConnection(m_name);
}

void LogView::refresh()
{
    if (!m_inSnapshot)
        return;
    QSqlDatabase::database(m_name, false).commit();
    m_inSnapshot = false;
}

QSqlQuery LogView::exec(const LogSql& sql)
{
    if (!m_open)
        return QSqlQuery();
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // Every read up to the next refresh happens in one read transaction.
    if (!m_inSnapshot)
        m_inSnapshot = db.transaction();
    return execLogSql(db, sql);
}

std::optional<DateRange> LogView::FindDateRange()
{
    // Each bound is one step along the index on Datum, not a walk over the rows.
    const QString first = QLatin1String("(SELECT Datum FROM tbl_Data WHERE ") + kDatumForm +
                          QLatin1String(" ORDER BY Datum ASC LIMIT 1)");
    const QString last = QLatin1String("(SELECT Datum FROM tbl_Data WHERE ") + kDatumForm +
                         QLatin1String(" ORDER BY Datum DESC LIMIT 1)");
    QSqlQuery q = exec({QLatin1String("SELECT ") + first + QLatin1String(", ") + last, {}});
    // On an empty table both subqueries give NULL; a bound that logDateOf does not convert gives
    // no range.
    if (!q.next())
        return std::nullopt;
    const auto from = logDateOf(q.value(0));
    const auto to = logDateOf(q.value(1));
    if (!from || !to)
        return std::nullopt;
    return DateRange{*from, *to};
}

Result<ViewSummary> LogView::summary(const LogFilter& filter)
{
    if (!m_open)
        return Failure{QStringLiteral("not open")};
    QSqlQuery q = exec(logSums(filter));
    if (!q.next())
        return Failure{logSumError(q.lastError().databaseText(), q.lastError().text())};
    const Result<LogTotals> totals = logTotalsOf(q);
    if (!totals)
        return Failure{totals.reason()};
    ViewSummary s;
    s.totals = *totals;
    // The row count is the sixth column of the logSums result.
    s.count = q.value(5).toLongLong();
    return s;
}

Result<std::vector<DaySums>> LogView::daySums(const LogFilter& filter)
{
    LogSql sql{QStringLiteral("SELECT Datum, SUM(VolumenTX), SUM(VolumenRX) FROM tbl_Data"), {}};
    appendWhere(filter, sql);
    // A row with any of the three fields empty adds nothing to its day.
    sql.text += filter.kind == LogFilter::Kind::None ? QLatin1String(" WHERE ") : QLatin1String(" AND ");
    sql.text += QLatin1String("Datum IS NOT NULL AND VolumenTX IS NOT NULL AND VolumenRX IS NOT NULL "
                              "GROUP BY Datum ORDER BY Datum");
    if (!m_open)
        return Failure{QStringLiteral("not open")};
    QSqlQuery q = exec(sql);
    if (!q.isActive())
        return Failure{q.lastError().text()};
    std::vector<DaySums> days;
    while (q.next()) {
        const auto day = logDateOf(q.value(0));
        if (day)
            days.push_back({*day, q.value(1).toLongLong(), q.value(2).toLongLong()});
    }
    return days;
}

std::vector<QVariantList> LogView::rows(const LogFilter& filter, const LogSort& sort, qint64 offset, int limit,
                                        qint64 count)
{
    std::vector<QVariantList> result;
    offset = std::max<qint64>(0, offset);
    // Example: count 1000, offset 990, limit 50: limit becomes 10, and fromEndOffset is
    // 1000-990-10 = 0, below 990, so the query reads 10 rows from offset 0 in reversed order and
    // the page is turned back. With offset 10, fromEndOffset is 940 and it reads from the front.
    limit = static_cast<int>(std::clamp<qint64>(count - offset, 0, limit));
    if (limit == 0)
        return result;
    // SQLite steps over the rows an OFFSET skips, so count from the nearer end.
    const qint64 fromEndOffset = count - offset - limit;
    const bool fromEnd = fromEndOffset < offset;
    QSqlQuery q = exec(logPageSql(filter, sort, fromEnd ? fromEndOffset : offset, limit, fromEnd));
    result.reserve(static_cast<std::size_t>(limit));
    while (q.next()) {
        QVariantList values;
        values.reserve(logFieldCount);
        for (int i = 0; i < logFieldCount; ++i)
            values << q.value(i);
        result.push_back(std::move(values));
    }
    if (fromEnd)
        std::reverse(result.begin(), result.end());
    return result;
}

qint64 LogView::estimateRows(const LogFilter& filter)
{
    // The span of IDs stands in for a count: one step each along the ID index, and it counts gaps
    // left by deleted IDs too; an empty table gives NULL, read as 0.
    QSqlQuery q = exec({QStringLiteral("SELECT (SELECT MAX(ID) FROM tbl_Data) - (SELECT MIN(ID) FROM tbl_Data) + 1"),
                        {}});
    const qint64 all = q.next() ? q.value(0).toLongLong() : 0;
    if (filter.kind == LogFilter::Kind::None || all <= 0)
        return all;
    const auto span = FindDateRange();
    if (!span)
        return 0;
    const QDate from = std::max(filter.from, span->first);
    const QDate to = std::min(filter.to, span->last);
    if (to < from)
        return 0;
    const qint64 logDays = span->first.daysTo(span->last) + 1;
    // Scales by the share of the log's days the clipped filter covers: 7300 IDs over 730 days with
    // 30 days in the filter gives 7300*30/730 = 300.
    return all * (from.daysTo(to) + 1) / logDays;
}
