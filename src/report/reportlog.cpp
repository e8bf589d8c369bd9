#include "report/reportlog.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString readOnlyUri(const QString& path)
{
    QString escaped = path;
    escaped.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('?'), QLatin1String("%3f"))
        .replace(QLatin1Char('#'), QLatin1String("%23"));
    return QLatin1String("file:") + escaped + QLatin1String("?mode=ro");
}

QString sqlError(const QSqlError& error)
{
    const QString reason = error.databaseText().trimmed();
    return reason.isEmpty() ? error.text().trimmed() : reason;
}

} // namespace

LogSql exportRowsSql(const LogFilter& filter)
{
    LogSql sql{QLatin1String("SELECT ") + logFieldList() + QLatin1String(" FROM tbl_Data"), {}};
    appendWhere(filter, sql);
    sql.text += QLatin1String(" ORDER BY Datum, ID");
    return sql;
}

ReportLog::ReportLog()
{
    static QAtomicInteger<quint64> counter;
    m_name = QStringLiteral("pegelwart-report-%1").arg(++counter);
}

ReportLog::~ReportLog()
{
    m_open = false;
    removeSqlConnection(m_name);
}

bool ReportLog::open(const QString& filePath, QString* error)
{
    const QFileInfo info(filePath);
    if (!info.exists()) {
        *error = QStringLiteral("Kein Verbindungsprotokoll gefunden: %1").arg(filePath);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("Das Verbindungsprotokoll ist keine Datei: %1").arg(filePath);
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        // Read-only twice over: the flag for the handle, mode=ro so that a
        // missing file is never created.
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        db.setDatabaseName(readOnlyUri(filePath));
        m_open = db.open();
        if (m_open) {
            QSqlQuery q(db);
            m_open = q.exec(QLatin1String("SELECT ") + logFieldList() + QLatin1String(" FROM tbl_Data LIMIT 0"));
            if (!m_open)
                *error = sqlError(q.lastError());
        } else {
            *error = sqlError(db.lastError());
        }
    }
    if (!m_open) {
        *error = QStringLiteral("Das Verbindungsprotokoll %1 kann nicht gelesen werden: %2").arg(filePath, *error);
        removeSqlConnection(m_name);
    }
    return m_open;
}

std::optional<ReportLog::RangeAndDay> ReportLog::sumRangeAndDay(const QDate& from, const QDate& to, const QDate& day,
                                                                 QString* error)
{
    // One pass over the range by the index on Datum; the day's sums are the
    // same aggregates limited to its rows.
    const LogSql sql{QStringLiteral(
                         "SELECT COALESCE(SUM(Dauer), 0), COALESCE(SUM(VolumenTX), 0), COALESCE(SUM(VolumenRX), 0), "
                         "COALESCE(SUM(Volumen), 0), TOTAL(Kosten), COUNT(*), "
                         "COALESCE(SUM(CASE WHEN Datum = :day THEN Dauer END), 0), "
                         "COALESCE(SUM(CASE WHEN Datum = :day THEN VolumenTX END), 0), "
                         "COALESCE(SUM(CASE WHEN Datum = :day THEN VolumenRX END), 0), "
                         "COALESCE(SUM(CASE WHEN Datum = :day THEN Volumen END), 0), "
                         "TOTAL(CASE WHEN Datum = :day THEN Kosten END), "
                         "COUNT(CASE WHEN Datum = :day THEN 1 END) "
                         "FROM tbl_Data WHERE Datum >= :from AND Datum <= :to"),
                     {}};
    if (!m_open) {
        *error = QStringLiteral("Das Verbindungsprotokoll ist nicht geöffnet.");
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    bool ok = q.prepare(sql.text);
    if (ok) {
        q.bindValue(QStringLiteral(":day"), logDateText(day));
        q.bindValue(QStringLiteral(":from"), logDateText(from));
        q.bindValue(QStringLiteral(":to"), logDateText(to));
        ok = q.exec() && q.next();
    }
    if (!ok) {
        *error = sqlError(q.lastError());
        return std::nullopt;
    }
    const auto totals = [&q](int first) {
        LogSummary s;
        s.totals.Dauer = q.value(first).toLongLong();
        s.totals.VolTX = q.value(first + 1).toLongLong();
        s.totals.VolRX = q.value(first + 2).toLongLong();
        s.totals.Vol = q.value(first + 3).toLongLong();
        s.totals.Costs = q.value(first + 4).toDouble();
        s.count = q.value(first + 5).toLongLong();
        return s;
    };
    return RangeAndDay{totals(0), totals(6)};
}

bool ReportLog::forEachRow(const LogFilter& filter, const std::function<bool(const QSqlQuery&)>& onRow,
                           QString* error)
{
    QSqlQuery q = exec(exportRowsSql(filter), error);
    if (!q.isActive())
        return false;
    while (q.next()) {
        if (!onRow(q))
            return false;
    }
    // next() is false at the end and on a failed step alike.
    if (q.lastError().isValid()) {
        *error = sqlError(q.lastError());
        return false;
    }
    return true;
}

QSqlQuery ReportLog::exec(const LogSql& sql, QString* error)
{
    if (!m_open) {
        *error = QStringLiteral("Das Verbindungsprotokoll ist nicht geöffnet.");
        return QSqlQuery();
    }
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    bool ok = q.prepare(sql.text);
    if (ok) {
        for (const QVariant& value : sql.values)
            q.addBindValue(value);
        ok = q.exec();
    }
    if (!ok)
        *error = sqlError(q.lastError());
    return q;
}
