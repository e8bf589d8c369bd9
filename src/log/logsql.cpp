/*
 * Helpers the log's writer and reader share: the file's SQLite URI, reading a stored Datum,
 * running a LogSql with its bound values, and turning the single row of logSums() into LogTotals.
 */
#include "log/logsql.h"

QString logFileUri(const QString& path, QLatin1StringView mode)
{
    QString escaped = path;
    // '%' must be escaped first, or the '%' of the later escapes would be escaped again; "a?b"
    // becomes "a%3fb".
    escaped.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('?'), QLatin1String("%3f"))
        .replace(QLatin1Char('#'), QLatin1String("%23"));
    return QLatin1String("file:") + escaped + QLatin1String("?mode=") + mode;
}

std::optional<QDate> logDateOf(const QVariant& value)
{
    const QDate d = value.isNull() ? QDate() : QDate::fromString(value.toString(), Qt::ISODate);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

QSqlQuery execLogSql(const QSqlDatabase& db, const LogSql& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // On a failed prepare no value is bound and nothing runs; the caller sees the prepare error.
    if (!q.prepare(sql.text))
        return q;
    for (const QVariant& value : sql.values)
        q.addBindValue(value);
    q.exec();
    return q;
}

Result<LogTotals> logTotalsOf(const QSqlQuery& row)
{
    if (const auto implausible = qint64(row.value(6).toDouble()); implausible > 0)
        return Failure{implausibleRowsText(implausible)};
    LogTotals totals;
    totals.Dauer = row.value(0).toLongLong();
    totals.VolTX = row.value(1).toLongLong();
    totals.VolRX = row.value(2).toLongLong();
    totals.Vol = row.value(3).toLongLong();
    totals.Costs = row.value(4).toDouble();
    return totals;
}
