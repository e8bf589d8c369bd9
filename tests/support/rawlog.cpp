/*
 * Gives each object its own named SQLite connection to the log file, runs raw statements on it and
 * collects the query planner's detail lines. The destructor closes the connection before dropping
 * its name.
 */
#include "support/rawlog.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

RawLog::RawLog(const QString& path)
{
    static QAtomicInteger<quint64> counter;
    m_name = QStringLiteral("raw-log-%1").arg(++counter);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    db.open();
}

RawLog::~RawLog()
{
    {
        // The handle lives in its own scope so that no copy of the connection is left when
        // removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool RawLog::exec(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    return q.exec(sql);
}

QString RawLog::plan(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    QStringList lines;
    if (q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql)) {
        while (q.next())
            lines << q.value(3).toString();
    }
    return lines.join(QLatin1Char('\n'));
}
