#pragma once

// The connection log: one SQLite file (icdb.mdb, icdb_dev.mdb in development
// mode) in appPath with table tbl_Data, held open on one named connection for
// the whole run. Everything done with the rows is a query with bound
// parameters; rows are never all loaded into memory.

#include "common/result.h"
#include "log/logquery.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

class MessageBoxes;
class QSqlDatabase;
class QSqlQuery;

// The table of the log's identity: one row, its Kennung a UUID of its own.
inline const QString kLogIdentityTable = QStringLiteral("tbl_Kennung");

// One row of tbl_Data; a field without value (Null) is empty.
struct ConnectionRecord
{
    std::optional<qint64> ID;
    std::optional<QDate> Datum;
    std::optional<QTime> Beginn;
    std::optional<QTime> Ende;
    std::optional<qint64> Dauer;
    std::optional<qint64> VolumenTX;
    std::optional<qint64> VolumenRX;
    std::optional<qint64> Volumen;
    std::optional<double> PreisMB;
    std::optional<double> Kosten;
    std::optional<QString> Interface;
};

// Sums over a set of logged connections; Null fields count as 0.
struct LogTotals
{
    qint64 VolRX = 0;
    qint64 VolTX = 0;
    qint64 Vol = 0;
    qint64 Dauer = 0;
    double Costs = 0.0;
};

// Closes and forgets the named QtSql connection, if there is one.
void removeSqlConnection(const QString& name);

class LogDatabase
{
public:
    explicit LogDatabase(MessageBoxes& boxes);
    ~LogDatabase();
    LogDatabase(const LogDatabase&) = delete;
    LogDatabase& operator=(const LogDatabase&) = delete;

    // Finds appPath + dbFile, offers to create it when missing, opens it.
    // Failures show the two messages and set dbMissing().
    void OpenLogDatabase(const QString& appPath, const QString& dbFile);
    void CloseLogDatabase();
    bool dbMissing() const { return m_dbMissing; }

    // Operations on the open log. They fail (empty / false / the failure) when it is not open.
    std::optional<ConnectionRecord> lastRow() const; // highest ID
    // Whether a row numbered above `id` began at `datum` `beginn`.
    bool hasRowAfter(qint64 id, const QDate& datum, const QTime& beginn) const;
    // Appends one row (numbered by the store; row.ID is ignored) and commits it
    // durably; the failure with SQLite's description.
    Status appendRow(const ConnectionRecord& row);
    // Sums over the rows that pass `filter`; the failure when the log cannot be read.
    Result<LogTotals> sum(const LogFilter& filter) const;
    // Called after each row appendRow committed: who copies the log elsewhere learns of it.
    void setRowAppended(std::function<void()> handler) { m_rowAppended = std::move(handler); }
    // Sums over rows with from <= Datum <= to.
    Result<LogTotals> sumRange(const QDate& from, const QDate& to) const;

    bool isOpen() const { return m_open; }
    // The file OpenLogDatabase looked for.
    QString filePath() const { return m_filePath; }
    // How long a statement waits for a lock another program holds; set before opening.
    void setBusyTimeout(int msecs) { m_busyTimeoutMs = msecs; }

    // The current row of a query over logFieldList() in table order; values
    // that do not read as their field's type count as Null.
    static ConnectionRecord recordFrom(const QSqlQuery& row);

private:
    bool createLogFile(const QString& path, QString* error);
    bool openLogFile(const QString& path, QString* error);
    static void giveIdentity(QSqlDatabase& db);
    void dropConnection();
    MessageBoxes& m_boxes;
    QSqlQuery exec(const LogSql& sql) const;

    QString m_connectionName;
    QString m_filePath;
    int m_busyTimeoutMs = 5000;
    std::function<void()> m_rowAppended;
    bool m_dbMissing = false;
    bool m_open = false;
};
