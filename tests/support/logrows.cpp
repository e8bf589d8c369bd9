/*
 * Reads a log file back through a short-lived read-only SQLite connection of its own, registered
 * under a unique name and removed after use. logRows selects logFieldList() from tbl_Data in ID
 * order and turns each row into a ConnectionRecord with LogDatabase::recordFrom; logRowCount
 * counts the rows.
 */
#include "support/logrows.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

namespace {

// Runs `work` on a fresh read-only connection to `filePath`.
void withConnection(const QString& filePath, const std::function<void(QSqlDatabase&)>& work)
{
    // The counter makes each connection name unique, so concurrent or nested readers never share a
    // registered connection.
    static QAtomicInteger<quint64> counter;
    const QString name = QStringLiteral("test-reader-%1").arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(filePath);
        if (db.open())
            work(db);
        db.close();
    }
    // Removed only after the inner scope has dropped the handle, because Qt wants no live handle
    // on a connection it removes.
    QSqlDatabase::removeDatabase(name);
}

} // namespace

QList<ConnectionRecord> logRows(const QString& filePath)
{
    QList<ConnectionRecord> rows;
    withConnection(filePath, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.exec(QLatin1String("SELECT ") + logFieldList() + QLatin1String(" FROM tbl_Data ORDER BY ID")))
            return;
        while (q.next())
            rows.append(LogDatabase::recordFrom(q));
    });
    return rows;
}

QList<ConnectionRecord> logRows(const LogDatabase& log)
{
    return logRows(log.filePath());
}

qint64 logRowCount(const LogDatabase& log)
{
    // Stays -1 when the file does not open or the query fails, which the header promises for an
    // unreadable file.
    qint64 count = -1;
    withConnection(log.filePath(), [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")) && q.next())
            count = q.value(0).toLongLong();
    });
    return count;
}
