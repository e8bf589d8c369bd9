#include "log/logdatabase.h"

#include "common/faultpoint.h"
#include "common/messageboxes.h"
#include "common/syncfolder.h"
#include "log/logsql.h"
#include "log/storeerror.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>

#include <cerrno>

namespace {

const QLatin1StringView kDriver("QSQLITE");

const QLatin1StringView kCreateTable("CREATE TABLE tbl_Data ("
                                     "ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "Datum TEXT, "
                                     "Beginn TEXT, "
                                     "Ende TEXT, "
                                     "Dauer INTEGER, "
                                     "VolumenTX INTEGER, "
                                     "VolumenRX INTEGER, "
                                     "Volumen INTEGER, "
                                     "PreisMB REAL, "
                                     "Kosten REAL, "
                                     "Interface TEXT CHECK (length(Interface) <= 64))");

// What the user meets named in German, else Qt's words for the failed step
// (German once its translation is loaded); the engine's own reason, always
// English, follows on a line of its own.
// `path`: the log file, where the error concerns it.
QString storeError(const QSqlError& error, const QString& path = QString())
{
    bool known = false;
    const int code = error.nativeErrorCode().toInt(&known);
    StoreFault fault = known ? storeFaultOfSqlite(code) : StoreFault::Other;
    if (!path.isEmpty()) {
        const QFileInfo file(path);
        const QFileInfo folder(file.absolutePath());
        fault = refineForFile(fault, file.exists(), file.isWritable() && folder.isWritable());
    }
    return describeStoreError(fault, error.driverText(), error.databaseText());
}

// A file operation around the store failed; `error` is errno right after it.
QString fileError(int error, const QString& systemText)
{
    return describeStoreError(storeFaultOfErrno(error), QString(), systemText);
}

QString notOpenText()
{
    return QStringLiteral("Die Verbindungsdatenbank ist nicht geöffnet.");
}

// Runs the statements in order; on the first failure stores its error and stops.
bool run(QSqlQuery& query, std::initializer_list<QString> statements, QString* error,
         const QString& path = QString())
{
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            *error = storeError(query.lastError(), path);
            return false;
        }
    }
    return true;
}

// A file cut short (a copy that stopped, a full disk) has fewer bytes than its
// header's page count; SQLite would read the missing pages as empty and
// answer every later query with "malformed". While a WAL holds frames the
// newest pages may live there, so only a file without one is measured.
bool cutShort(QSqlQuery& q, const QString& path)
{
    if (QFileInfo(path + QLatin1String("-wal")).size() > 0)
        return false;
    if (!q.exec(QStringLiteral("PRAGMA page_count")) || !q.next())
        return false;
    const qint64 pages = q.value(0).toLongLong();
    if (!q.exec(QStringLiteral("PRAGMA page_size")) || !q.next())
        return false;
    return QFileInfo(path).size() < pages * q.value(0).toLongLong();
}

// Checks that the file is a log this tool can use, and that it can be
// written, without changing anything in it.
bool checkLogFile(QSqlDatabase& db, const QString& path, QString* error)
{
    QSqlQuery q(db);
    // Fails with SQLite's own words for a file that is no database or has no table.
    if (!q.exec(QStringLiteral("SELECT * FROM tbl_Data LIMIT 0"))) {
        *error = storeError(q.lastError(), path);
        return false;
    }
    if (cutShort(q, path)) {
        *error = QStringLiteral("Die Datei ist beschädigt: sie ist kürzer, als ihre Seiten verlangen.");
        return false;
    }
    if (!q.exec(QStringLiteral("PRAGMA table_info(tbl_Data)"))) {
        *error = storeError(q.lastError());
        return false;
    }
    QStringList names;
    bool idIsKey = false;
    while (q.next()) {
        names << q.value(1).toString();
        if (names.size() == 1)
            idIsKey = q.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0 &&
                      q.value(5).toInt() == 1;
    }
    bool fieldsMatch = names.size() == logFieldCount && idIsKey;
    for (int i = 0; fieldsMatch && i < logFieldCount; ++i)
        fieldsMatch = names[i].compare(logFieldName(static_cast<LogField>(i)), Qt::CaseInsensitive) == 0;
    if (!fieldsMatch) {
        QStringList expected;
        for (int i = 0; i < logFieldCount; ++i)
            expected << logFieldName(static_cast<LogField>(i));
        *error = QStringLiteral("Die Tabelle tbl_Data hat nicht die erwarteten Felder.\nErwartet: %1 (ID als "
                                "Primärschlüssel)\nGefunden: %2")
                     .arg(expected.join(QLatin1String(", ")), names.join(QLatin1String(", ")));
        return false;
    }

    // A read-only file, a folder that takes no journal, or a lock another
    // program holds shows now and not at the end of the first connection.
    // The write is rolled back, so the file stays as it was.
    if (!run(q, {QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("PRAGMA user_version")}, error, path)) {
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    const QString version = q.next() ? q.value(0).toString() : QStringLiteral("0");
    const bool writable =
        run(q, {QStringLiteral("PRAGMA user_version = ") + QString::number(version.toLongLong())}, error, path);
    QString rollbackError;
    const bool rolledBack = run(q, {QStringLiteral("ROLLBACK")}, &rollbackError);
    if (!writable)
        return false;
    if (!rolledBack) {
        *error = rollbackError;
        return false;
    }
    return true;
}

QVariant orNull(const std::optional<qint64>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<qint64>());
}
QVariant orNull(const std::optional<double>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}
QVariant orNull(const std::optional<QString>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<QString>());
}
QVariant orNull(const std::optional<QDate>& v)
{
    return v && v->isValid() ? QVariant(logDateText(*v)) : QVariant(QMetaType::fromType<QString>());
}
QVariant orNull(const std::optional<QTime>& v)
{
    return v && v->isValid() ? QVariant(logTimeText(*v)) : QVariant(QMetaType::fromType<QString>());
}

std::optional<qint64> integerOf(const QVariant& v)
{
    bool ok = false;
    const qint64 n = v.isNull() ? 0 : v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}
std::optional<double> realOf(const QVariant& v)
{
    bool ok = false;
    const double x = v.isNull() ? 0.0 : v.toDouble(&ok);
    return ok ? std::optional<double>(x) : std::nullopt;
}
std::optional<QTime> timeOf(const QVariant& v)
{
    const QTime t = v.isNull() ? QTime() : QTime::fromString(v.toString(), Qt::ISODate);
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

} // namespace

LogDatabase::LogDatabase(MessageBoxes& boxes) : m_boxes(boxes)
{
    static QAtomicInteger<quint64> counter;
    m_connectionName = QStringLiteral("pegelwart-log-%1").arg(++counter);
}

LogDatabase::~LogDatabase()
{
    dropConnection();
}

void LogDatabase::OpenLogDatabase(const QString& appPath, const QString& dbFile)
{
    m_dbMissing = false;
    dropConnection();
    m_filePath = appPath + dbFile;

    QString error;
    bool ok = true;
    if (!QFileInfo::exists(m_filePath)) {
        const auto answer =
            m_boxes.show(QStringLiteral("Es wurde keine Verbindungsdatenbank gefunden !\nNeu erstellen ?"),
                         QStringLiteral("Datenbank anlegen"), MessageBoxes::Icon::Information,
                         MessageBoxes::Buttons::YesNo);
        if (answer == MessageBoxes::Answer::Yes)
            ok = createLogFile(m_filePath, &error);
        // On No the open below fails on the missing file with the store's own words.
    }
    if (ok)
        ok = openLogFile(m_filePath, &error);
    if (ok)
        return;

    m_dbMissing = true;
    m_boxes.inform(error, QStringLiteral("Database - Error !"), MessageBoxes::Icon::Critical);
    m_boxes.inform(QStringLiteral("Fehler beim Öffnen der Verbindungsdatenbank !\n"
                                  "Es können keine Verbindungen eingelesen oder protokolliert werden !"),
                   QStringLiteral("Fehler !"), MessageBoxes::Icon::Exclamation);
}

void LogDatabase::CloseLogDatabase()
{
    if (m_dbMissing)
        return;
    dropConnection();
}

void LogDatabase::dropConnection()
{
    m_open = false;
    removeSqlConnection(m_connectionName);
}

void removeSqlConnection(const QString& name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        // Closed while no other handle holds it, or the removal warns and leaks.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool LogDatabase::createLogFile(const QString& path, QString* error)
{
    // Built under a temporary name and renamed when complete, so a failure
    // part way leaves no half file that the next start would take for a log.
    QTemporaryFile temp(path + QLatin1String(".XXXXXX"));
    if (!temp.open()) {
        const int err = errno;
        *error = fileError(err, temp.errorString());
        return false;
    }
    const QString tempPath = temp.fileName();
    temp.close();

    const QString name = m_connectionName + QLatin1String("-create");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, name);
        db.setDatabaseName(tempPath);
        if (!db.open()) {
            *error = storeError(db.lastError());
        } else {
            QSqlQuery q(db);
            ok = run(q,
                     {QStringLiteral("PRAGMA synchronous = FULL"), QStringLiteral("BEGIN"),
                      QString(kCreateTable), QStringLiteral("CREATE UNIQUE INDEX Index1 ON tbl_Data (ID)"),
                      QStringLiteral("CREATE INDEX Index2 ON tbl_Data (Datum)"), QStringLiteral("COMMIT")},
                     error);
            if (!ok)
                q.exec(QStringLiteral("ROLLBACK"));
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);

    // A WAL left behind by a log that is gone belongs to no file any more, yet
    // SQLite would lay its pages over the new log at the first open.
    for (const QLatin1StringView suffix : {QLatin1StringView("-wal"), QLatin1StringView("-shm")}) {
        QFile stale(path + suffix);
        if (ok && stale.exists() && !stale.remove()) {
            const int err = errno;
            *error = fileError(err, stale.errorString());
            ok = false;
        }
    }
    if (ok) {
        QFile file(tempPath);
        ok = file.rename(path); // refuses to replace a file that appeared meanwhile
        if (!ok) {
            const int err = errno;
            *error = fileError(err, file.errorString());
        }
    }
    if (ok) {
        temp.setAutoRemove(false);
        syncFolder(QFileInfo(path).absolutePath());  // the new file's name, as well as its contents
    } else {
        QFile::remove(tempPath + QLatin1String("-journal"));
    }
    return ok;
}

// The log's identity, made once for each log file (at its creation, or at
// the first open of a log made before there were identities), in a table of
// its own that older versions pass over. A log that cannot take it opens all
// the same: only the shared household log needs it, and says so.
void LogDatabase::giveIdentity(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + kLogIdentityTable
                + QStringLiteral(" (Kennung TEXT NOT NULL)")))
        return;
    q.prepare(QStringLiteral("INSERT INTO ") + kLogIdentityTable + QStringLiteral(" (Kennung) SELECT ? WHERE NOT EXISTS (SELECT 1 FROM ")
              + kLogIdentityTable + QStringLiteral(")"));
    q.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
    q.exec();
}

bool LogDatabase::openLogFile(const QString& path, QString* error)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, m_connectionName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
        db.setDatabaseName(logFileUri(path, QLatin1StringView("rw")));
        if (!db.open()) {
            *error = storeError(db.lastError(), path);
        } else if (checkLogFile(db, path, error)) {
            // WAL with a full sync on every commit: a committed row survives a
            // crash or a power cut. Set only once the file is accepted.
            QSqlQuery q(db);
            ok = run(
                q, {QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("PRAGMA synchronous = FULL")},
                error);
            if (ok)
                giveIdentity(db);
        }
    }
    if (!ok) {
        dropConnection();
        return false;
    }
    m_open = true;
    return true;
}

std::optional<ConnectionRecord> LogDatabase::lastRow() const
{
    QSqlQuery q = exec(
        {QLatin1String("SELECT ") + logFieldList() + QLatin1String(" FROM tbl_Data ORDER BY ID DESC LIMIT 1"), {}});
    if (!q.next())
        return std::nullopt;
    return recordFrom(q);
}

bool LogDatabase::hasRowAfter(qint64 id, const QDate& datum, const QTime& beginn) const
{
    const LogSql sql{QStringLiteral("SELECT 1 FROM tbl_Data WHERE ID > ? AND Datum = ? AND Beginn = ? LIMIT 1"),
                     {id, logDateText(datum), logTimeText(beginn)}};
    QSqlQuery q = exec(sql);
    return q.next();
}

Status LogDatabase::appendRow(const ConnectionRecord& row)
{
    if (!m_open)
        return Failure{notOpenText()};
    // The store numbers the row itself; a single statement outside a
    // transaction is committed on its own, in full or not at all.
    const LogSql sql{
        QStringLiteral("INSERT INTO tbl_Data (Datum, Beginn, Ende, Dauer, VolumenTX, VolumenRX, "
                       "Volumen, PreisMB, Kosten, Interface) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {orNull(row.Datum), orNull(row.Beginn), orNull(row.Ende), orNull(row.Dauer), orNull(row.VolumenTX),
         orNull(row.VolumenRX), orNull(row.Volumen), orNull(row.PreisMB), orNull(row.Kosten),
         orNull(row.Interface)}};
    QSqlQuery q = exec(sql);
    if (!q.isActive())
        return Failure{storeError(q.lastError())};
    FaultPoint::hit("row committed");
    if (m_rowAppended)
        m_rowAppended();
    return {};
}

Result<LogTotals> LogDatabase::sumRange(const QDate& from, const QDate& to) const
{
    return sum(LogFilter::range(from, to));
}

Result<LogTotals> LogDatabase::sum(const LogFilter& filter) const
{
    if (!m_open)
        return Failure{notOpenText()};
    QSqlQuery q = exec(logSums(filter));
    if (!q.next()) {
        // An impossible row makes the sums overflow as often as not: it is the cause to name.
        if (QSqlQuery bad = exec(logImplausibleCount(filter)); bad.next() && bad.value(0).toLongLong() > 0)
            return Failure{implausibleRowsText(bad.value(0).toLongLong())};
        return Failure{logSumError(q.lastError().databaseText(), storeError(q.lastError()))};
    }
    return logTotalsOf(q);
}

QSqlQuery LogDatabase::exec(const LogSql& sql) const
{
    if (!m_open)
        return QSqlQuery();
    return execLogSql(QSqlDatabase::database(m_connectionName, false), sql);
}

ConnectionRecord LogDatabase::recordFrom(const QSqlQuery& row)
{
    ConnectionRecord r;
    r.ID = integerOf(row.value(0));
    r.Datum = logDateOf(row.value(1));
    r.Beginn = timeOf(row.value(2));
    r.Ende = timeOf(row.value(3));
    r.Dauer = integerOf(row.value(4));
    r.VolumenTX = integerOf(row.value(5));
    r.VolumenRX = integerOf(row.value(6));
    r.Volumen = integerOf(row.value(7));
    r.PreisMB = realOf(row.value(8));
    r.Kosten = realOf(row.value(9));
    if (const QVariant i = row.value(10); !i.isNull())
        r.Interface = i.toString();
    return r;
}
