#include "report/reportlog.h"

#include "log/storeerror.h"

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

// The cause in German where it is one of the known ones, SQLite's words after it.
QString sqlError(const QSqlError& error)
{
    const QString reason = error.databaseText().trimmed();
    if (reason.isEmpty())
        return error.text().trimmed();
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known);
    QString cause = known ? storeFaultText(storeFaultOfSqlite(code)) : QString();
    if (cause.endsWith(QLatin1Char('.')))
        cause.chop(1);
    return cause.isEmpty() ? reason : QStringLiteral("%1 (%2)").arg(cause, reason);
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
    // One statement, so both parts see one state of the file while the tool
    // appends; each part walks only its days through the index on Datum. The
    // columns are those the summary shows: every further SUM costs as much
    // as the walk itself.
    // SUM fails rather than wrap; a row with an impossible figure is counted
    // and makes the sums unreadable.
    const QString sums = QStringLiteral("COALESCE(SUM(VolumenTX), 0), COALESCE(SUM(VolumenRX), 0), "
                                        "COALESCE(SUM(Volumen), 0), TOTAL(Kosten), COUNT(*), TOTAL(") +
                         logRowImplausible() + QStringLiteral(") FROM tbl_Data ");
    const LogSql sql{QStringLiteral("SELECT 0, ") + sums + QStringLiteral("WHERE Datum >= ? AND Datum <= ? ") +
                         QStringLiteral("UNION ALL SELECT 1, ") + sums + QStringLiteral("WHERE Datum = ?"),
                     {logDateText(from), logDateText(to), logDateText(day)}};
    QSqlQuery q = exec(sql, error);
    // An impossible row makes the sums overflow as often as not: it is the cause to name.
    const auto namedCause = [&] {
        QString ignored;
        QSqlQuery bad = exec(logImplausibleCount(LogFilter::range(from, to)), &ignored);
        if (bad.next() && bad.value(0).toLongLong() > 0)
            *error = implausibleRowsText(bad.value(0).toLongLong());
    };
    if (!q.isActive()) {
        namedCause();
        return std::nullopt;
    }
    RangeAndDay result;
    int parts = 0;
    while (q.next()) {
        if (const auto implausible = qint64(q.value(6).toDouble()); implausible > 0) {
            *error = implausibleRowsText(implausible);
            return std::nullopt;
        }
        LogSummary& part = q.value(0).toInt() == 0 ? result.range : result.day;
        part.totals.VolTX = q.value(1).toLongLong();
        part.totals.VolRX = q.value(2).toLongLong();
        part.totals.Vol = q.value(3).toLongLong();
        part.totals.Costs = q.value(4).toDouble();
        part.count = q.value(5).toLongLong();
        ++parts;
    }
    if (parts != 2) {
        *error = logSumError(q.lastError().databaseText(), sqlError(q.lastError()));
        namedCause();
        return std::nullopt;
    }
    return result;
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
        *error = logSumError(q.lastError().databaseText(), sqlError(q.lastError()));
    return q;
}
