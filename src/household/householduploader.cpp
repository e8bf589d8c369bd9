#include "household/householduploader.h"

#include "common/faultpoint.h"
#include "log/logdatabase.h"
#include "log/logquery.h"
#include "settings/registry.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

const QString kPcValue = QStringLiteral("PC");
const QString kAckValue = QStringLiteral("Bestaetigt");
// The log identity the acknowledgement belongs to; missing in a key of a version before identities.
const QString kLogValue = QStringLiteral("Protokoll");
// The server the acknowledgement is from, as PgSession::describe names it (no password).
const QString kServerValue = QStringLiteral("Server");
const QByteArray kChannel = QByteArrayLiteral("pegelwart");

// Any constant: two PCs that start on an empty database create the schema one after the other.
const QByteArray kSchemaLock = QByteArrayLiteral("SELECT pg_advisory_xact_lock(7406230951)");

const char* const kCreateTables[] = {
    "CREATE TABLE pegelwart.verbindungen ("
    " pc uuid NOT NULL, id bigint NOT NULL, pc_name text NOT NULL,"
    " datum date, beginn time, ende time, dauer bigint,"
    " volumen_tx bigint, volumen_rx bigint, volumen bigint,"
    " preis_mb double precision, kosten double precision, interface text,"
    " PRIMARY KEY (pc, id))",
    "CREATE INDEX verbindungen_datum ON pegelwart.verbindungen (datum)",
    "CREATE TABLE pegelwart.laufend ("
    " pc uuid PRIMARY KEY, pc_name text NOT NULL, datum date, beginn time,"
    " volumen_tx bigint NOT NULL, volumen_rx bigint NOT NULL, volumen bigint NOT NULL,"
    " kosten double precision NOT NULL, stand timestamptz NOT NULL, gueltig_bis timestamptz NOT NULL)",
};

// Added beside version 1 without a new version: a PC of version 1 writes
// its running connection without it (false), which is what it means there.
const char* const kLineColumn =
    "ALTER TABLE pegelwart.laufend ADD COLUMN IF NOT EXISTS leitung boolean NOT NULL DEFAULT false";

// A row logged while the router was the metered adapter counts the whole line.
const char* const kIsLine = "interface LIKE 'Router: %'";

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

QByteArray real(double d)
{
    return QByteArray::number(d, 'g', 17);
}

template <typename T, typename F>
QByteArray orNull(const std::optional<T>& v, F form)
{
    return v ? form(*v) : QByteArray();
}

QByteArray dateText(const QDate& d)
{
    return logDateText(d).toLatin1();
}

QByteArray timeText(const QTime& t)
{
    return logTimeText(t).toLatin1();
}

// One row's eleven values as a VALUES row with their types, the first at $`first`.
QByteArray valuesRow(int first)
{
    static const char* const types[] = {"bigint", "date", "time", "time", "bigint", "bigint",
                                        "bigint", "bigint", "double precision", "double precision", "text"};
    QByteArray row = "(";
    for (int i = 0; i < 11; ++i)
        row += (i ? ",$" : "$") + number(first + i) + "::" + types[i];
    return row + ')';
}

void appendValues(QList<QByteArray>& params, const ConnectionRecord& r)
{
    params << orNull(r.ID, number) << orNull(r.Datum, dateText) << orNull(r.Beginn, timeText)
           << orNull(r.Ende, timeText) << orNull(r.Dauer, number) << orNull(r.VolumenTX, number)
           << orNull(r.VolumenRX, number) << orNull(r.Volumen, number) << orNull(r.PreisMB, real)
           << orNull(r.Kosten, real) << (r.Interface ? r.Interface->toUtf8() : QByteArray());
}

} // namespace

HouseholdUploader::HouseholdUploader(HouseholdConfig config, int stopFd)
    : m_config(std::move(config)),
      m_session(stopFd),
      m_registry(std::make_unique<Registry>(m_config.registryFolder)),
      m_logConnection(QStringLiteral("household-%1").arg(reinterpret_cast<quintptr>(this)))
{
    const QString& key = m_config.householdKey;
    if (!m_registry->RegKeyExists(RegRoot::HKEY_LOCAL_MACHINE, key))
        m_registry->CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, key, QString());
    RegValue v;
    QString storedPc, storedLog;
    if (m_registry->ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, kPcValue, v) && v.isText()
        && !QUuid(v.text).isNull())
        storedPc = v.text;
    if (m_registry->ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, kLogValue, v) && v.isText())
        storedLog = v.text;
    if (m_registry->ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, kAckValue, v) && v.isText())
        m_ack = qMax<qint64>(0, v.text.toLongLong());

    // A log numbered below what the server acknowledged is another log than
    // the one uploaded so far (deleted and created anew).
    const std::optional<qint64> highWater = openLog() ? logHighWater() : std::nullopt;
    const bool sameLog = !highWater || *highWater >= m_ack;
    const QString logId = openLog() ? logIdentity() : QString();
    if (!logId.isEmpty()) {
        // The rows are the log's, wherever its settings go: keyed by its own identity.
        m_pcId = logId;
        if (storedLog != logId) {
            // The rows an older version uploaded under the key's identity
            // become this log's on the server, once; then every row is
            // compared anew before anything counts as acknowledged.
            if (storedLog.isEmpty() && !storedPc.isEmpty() && storedPc != logId && sameLog)
                m_movedFrom = storedPc;
            m_ack = 0;
            if (m_movedFrom.isEmpty())
                storeIdentity(true);
        }
    } else {
        // A log without an identity (it could not take one): the key's, as before.
        m_pcId = storedPc;
        if (m_pcId.isEmpty() || !sameLog) {
            m_pcId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_ack = 0;
            storeIdentity(false);
        }
    }

    // What one server acknowledged is not on another: after a change of
    // HaushaltDB every row goes up again (a row the server has is kept once).
    const QString server = PgSession::describe(m_config.conninfo);
    const bool known = m_registry->ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, kServerValue, v) && v.isText();
    if (!known || v.text != server) {
        if (known)
            m_ack = 0;
        m_registry->WriteRegValues(RegRoot::HKEY_LOCAL_MACHINE, key,
                                   {{kServerValue, RegValue::fromText(server)},
                                    {kAckValue, RegValue::fromText(QString::number(m_ack))}});
    }
}

void HouseholdUploader::storeIdentity(bool ofLog)
{
    // The key's own identity (a log without one) is never taken for a log's:
    // the log's, once it has one, then finds the rows under it to move.
    m_registry->WriteRegValues(RegRoot::HKEY_LOCAL_MACHINE, m_config.householdKey,
                               {{kPcValue, RegValue::fromText(m_pcId)},
                                {kLogValue, RegValue::fromText(ofLog ? m_pcId : QString())},
                                {kAckValue, RegValue::fromText(QString::number(m_ack))}});
}

QString HouseholdUploader::logIdentity()
{
    QSqlQuery q(QSqlDatabase::database(m_logConnection, false));
    if (!q.exec(QStringLiteral("SELECT Kennung FROM ") + kLogIdentityTable + QStringLiteral(" LIMIT 2")) || !q.next())
        return {};
    const QString id = q.value(0).toString();
    // Two identities is none: which one the rows are under cannot be told.
    if (q.next() || QUuid(id).isNull())
        return {};
    return QUuid(id).toString(QUuid::WithoutBraces);
}

HouseholdUploader::~HouseholdUploader()
{
    m_session.close();
    removeSqlConnection(m_logConnection);
}

bool HouseholdUploader::openLog()
{
    if (QSqlDatabase::contains(m_logConnection) && QSqlDatabase::database(m_logConnection, false).isOpen())
        return true;
    if (m_config.logFile.isEmpty())
        return false;
    removeSqlConnection(m_logConnection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_logConnection);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    db.setDatabaseName(m_config.logFile);
    if (!db.open())
        return false;
    // A read-only open succeeds on a missing or foreign file: ask for the table.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT ID FROM tbl_Data LIMIT 0"))) {
        q = QSqlQuery();
        db.close();
        return false;
    }
    return true;
}

std::optional<qint64> HouseholdUploader::logHighWater()
{
    QSqlQuery q(QSqlDatabase::database(m_logConnection, false));
    if (!q.exec(QStringLiteral("SELECT max(ID) FROM tbl_Data")) || !q.next())
        return std::nullopt;
    qint64 high = q.value(0).toLongLong();
    // AUTOINCREMENT never gives a number twice: the sequence remembers the highest ever used.
    if (q.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'tbl_Data'")) && q.next())
        high = qMax(high, q.value(0).toLongLong());
    return high;
}

QList<ConnectionRecord> HouseholdUploader::rowsAfter(qint64 id, int limit)
{
    QList<ConnectionRecord> rows;
    if (!openLog())
        return rows;
    QSqlQuery q(QSqlDatabase::database(m_logConnection, false));
    q.setForwardOnly(true);
    q.prepare(QLatin1String("SELECT ") + logFieldList()
              + QLatin1String(" FROM tbl_Data WHERE ID > ? ORDER BY ID LIMIT ?"));
    q.addBindValue(id);
    q.addBindValue(limit);
    if (!q.exec())
        return rows;
    while (q.next())
        rows << LogDatabase::recordFrom(q);
    return rows;
}

qint64 HouseholdUploader::waitingRows()
{
    if (!openLog())
        return 0;
    QSqlQuery q(QSqlDatabase::database(m_logConnection, false));
    q.prepare(QStringLiteral("SELECT count(*) FROM tbl_Data WHERE ID > ?"));
    q.addBindValue(m_ack);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

bool HouseholdUploader::storeAck(qint64 id)
{
    m_ack = id;
    return m_registry->WriteRegValues(RegRoot::HKEY_LOCAL_MACHINE, m_config.householdKey,
                                      {{kAckValue, RegValue::fromText(QString::number(id))}});
}

bool HouseholdUploader::fail(const QString& what)
{
    m_lastError = what;
    m_session.close();
    return false;
}

HouseholdState HouseholdUploader::connect()
{
    m_serverVersion = 0;
    switch (m_session.open(m_config.conninfo, m_config.connectTimeoutMs)) {
    case PgSession::Failure::None:
        break;
    case PgSession::Failure::LoginRefused:
        m_lastError = m_session.lastError();
        return HouseholdState::Refused;
    case PgSession::Failure::BadSetting:
        m_lastError = m_session.lastError();
        return HouseholdState::BadSetting;
    case PgSession::Failure::Unsafe:
        m_lastError = m_session.lastError();
        return HouseholdState::Unsafe;
    case PgSession::Failure::Unreachable:
    case PgSession::Failure::Stopped:
        m_lastError = m_session.lastError();
        return HouseholdState::Unreachable;
    }

    auto step = [this](const QByteArray& sql, const QList<QByteArray>& params = {}) {
        PgSession::Result r = m_session.exec(sql, params);
        if (!r.ok)
            m_lastError = r.error;
        return r;
    };
    // A statement the server refuses (rights) needs the user; a lost session is passing.
    auto refusedOrLost = [this] {
        const bool lost = !m_session.isOpen();
        m_session.close();
        return lost ? HouseholdState::Unreachable : HouseholdState::Refused;
    };
    if (!step("BEGIN").ok || !step(kSchemaLock).ok || !step("CREATE SCHEMA IF NOT EXISTS pegelwart").ok
        || !step("CREATE TABLE IF NOT EXISTS pegelwart.schema_version (version integer NOT NULL)").ok)
        return refusedOrLost();
    const PgSession::Result v = step("SELECT max(version) FROM pegelwart.schema_version");
    if (!v.ok)
        return refusedOrLost();
    const QString version = v.rows.value(0).value(0);
    if (version.isNull()) {
        for (const char* sql : kCreateTables) {
            if (!step(sql).ok)
                return refusedOrLost();
        }
        if (!step("INSERT INTO pegelwart.schema_version (version) VALUES ($1)", {number(kHouseholdSchemaVersion)}).ok)
            return refusedOrLost();
    } else if (version.toInt() > kHouseholdSchemaVersion) {
        m_serverVersion = version.toInt();
        m_session.close();
        return HouseholdState::NewerSchema;
    }
    // Only where it is missing: altering a table needs its owner's rights.
    const PgSession::Result column = step("SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                                          "'pegelwart' AND table_name = 'laufend' AND column_name = 'leitung'");
    if (!column.ok || (column.rows.value(0).value(0) == QLatin1String("0") && !step(kLineColumn).ok))
        return refusedOrLost();
    // An older version's rows under the key's identity become this log's,
    // unless the log's identity is in use already (a copy of the same log).
    if (!m_movedFrom.isEmpty()) {
        const QList<QByteArray> ids{m_pcId.toLatin1(), m_movedFrom.toLatin1()};
        if (!step("UPDATE pegelwart.verbindungen SET pc = $1::uuid WHERE pc = $2::uuid AND NOT EXISTS "
                  "(SELECT 1 FROM pegelwart.verbindungen WHERE pc = $1::uuid)",
                  ids)
                 .ok
            || !step("DELETE FROM pegelwart.laufend WHERE pc = $1::uuid OR pc = $2::uuid", ids).ok)
            return refusedOrLost();
    }
    if (!step("COMMIT").ok || !step("LISTEN " + kChannel).ok)
        return refusedOrLost();
    if (!m_movedFrom.isEmpty()) {
        m_movedFrom.clear();
        storeIdentity(true);
    }
    m_serverVersion = version.isNull() ? kHouseholdSchemaVersion : version.toInt();
    m_lastError.clear();
    return HouseholdState::Connected;
}

bool HouseholdUploader::upload(const std::optional<RunningConnection>& running)
{
    if (!m_session.isOpen())
        return false;
    m_conflict.clear();
    bool runningSent = !running;
    for (;;) {
        const QList<ConnectionRecord> rows = m_conflict.isEmpty() ? rowsAfter(m_ack, m_config.batchRows)
                                                                  : QList<ConnectionRecord>();
        const bool last = rows.size() < m_config.batchRows;
        if (rows.isEmpty() && runningSent)
            return m_conflict.isEmpty();
        if (!m_session.execOk("BEGIN"))
            return fail(m_session.lastError());
        if (!rows.isEmpty()) {
            // One statement for the batch: the PC once, then each row's eleven values.
            QByteArray sql = "INSERT INTO pegelwart.verbindungen (pc, pc_name, id, datum, beginn, ende, dauer, "
                             "volumen_tx, volumen_rx, volumen, preis_mb, kosten, interface) SELECT $1::uuid, $2::text, v.* "
                             "FROM (VALUES ";
            QList<QByteArray> params{m_pcId.toLatin1(), m_config.pcName.toUtf8()};
            params.reserve(2 + rows.size() * 11);
            for (const ConnectionRecord& r : rows) {
                if (params.size() > 2)
                    sql += ',';
                sql += valuesRow(int(params.size()) + 1);
                appendValues(params, r);
            }
            sql += ") AS v ON CONFLICT (pc, id) DO NOTHING RETURNING id";
            const PgSession::Result inserted = m_session.exec(sql, params);
            if (!inserted.ok)
                return fail(inserted.error);
            FaultPoint::hit("household rows inserted");
            // Acknowledged is only what the server holds as this log has it.
            // What this statement inserted is; a row it found there already
            // (sent before the last stop, or by a copy of this log) is
            // compared, and other content under this identity is a conflict,
            // never dropped in silence.
            QSet<qint64> taken;
            taken.reserve(inserted.rows.size());
            for (const QStringList& row : inserted.rows)
                taken.insert(row.value(0).toLongLong());
            QByteArray check = "SELECT v.id FROM (VALUES ";
            QList<QByteArray> checkParams{m_pcId.toLatin1()};
            for (const ConnectionRecord& r : rows) {
                if (taken.contains(*r.ID))
                    continue;
                if (checkParams.size() > 1)
                    check += ',';
                check += valuesRow(int(checkParams.size()) + 1);
                appendValues(checkParams, r);
            }
            if (checkParams.size() > 1) {
                check += ") AS v (id, datum, beginn, ende, dauer, volumen_tx, volumen_rx, volumen, preis_mb, kosten, "
                         "interface) LEFT JOIN pegelwart.verbindungen s ON s.pc = $1::uuid AND s.id = v.id "
                         "WHERE s.id IS NULL OR (s.datum, s.beginn, s.ende, s.dauer, s.volumen_tx, s.volumen_rx, "
                         "s.volumen, s.preis_mb, s.kosten, s.interface) IS DISTINCT FROM (v.datum, v.beginn, v.ende, "
                         "v.dauer, v.volumen_tx, v.volumen_rx, v.volumen, v.preis_mb, v.kosten, v.interface) "
                         "ORDER BY v.id LIMIT 1";
                const PgSession::Result differ = m_session.exec(check, checkParams);
                if (!differ.ok)
                    return fail(differ.error);
                if (!differ.rows.isEmpty()) {
                    if (!m_session.execOk("ROLLBACK"))
                        return fail(m_session.lastError());
                    m_conflict = QStringLiteral("Verbindung Nr. %1 steht dort mit anderen Werten.")
                                     .arg(differ.rows.first().value(0).left(20));
                    m_lastError = m_conflict;
                    continue; // the running connection still goes up
                }
            }
            if (!m_session.execOk("SELECT pg_notify('pegelwart', $1)", {m_pcId.toLatin1()}))
                return fail(m_session.lastError());
        }
        if ((last || !m_conflict.isEmpty()) && !runningSent) {
            const RunningConnection& c = *running;
            const bool ok = m_session.execOk(
                "INSERT INTO pegelwart.laufend (pc, pc_name, datum, beginn, volumen_tx, volumen_rx, volumen, kosten, "
                "stand, gueltig_bis, leitung) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, now(), "
                "now() + make_interval(secs => $9::double precision), $10::boolean) "
                "ON CONFLICT (pc) DO UPDATE SET pc_name = EXCLUDED.pc_name, datum = EXCLUDED.datum, "
                "beginn = EXCLUDED.beginn, volumen_tx = EXCLUDED.volumen_tx, volumen_rx = EXCLUDED.volumen_rx, "
                "volumen = EXCLUDED.volumen, kosten = EXCLUDED.kosten, stand = EXCLUDED.stand, "
                "gueltig_bis = EXCLUDED.gueltig_bis, leitung = EXCLUDED.leitung",
                {m_pcId.toLatin1(), m_config.pcName.toUtf8(), c.datum.isValid() ? dateText(c.datum) : QByteArray(),
                 c.beginn.isValid() ? timeText(c.beginn) : QByteArray(), number(c.volTX), number(c.volRX),
                 number(c.volRX + c.volTX), real(c.costs), number(c.staleAfterSecs),
                 c.line ? QByteArrayLiteral("true") : QByteArrayLiteral("false")});
            if (!ok)
                return fail(m_session.lastError());
            // The others read it when told, not at each of their backups.
            if (rows.isEmpty() && !m_session.execOk("SELECT pg_notify('pegelwart', $1)", {m_pcId.toLatin1()}))
                return fail(m_session.lastError());
            runningSent = true;
        }
        if (!m_session.execOk("COMMIT"))
            return fail(m_session.lastError());
        if (!rows.isEmpty() && m_conflict.isEmpty()) {
            FaultPoint::hit("household rows committed");
            storeAck(*rows.last().ID);
        }
        if (!m_conflict.isEmpty())
            return false;
        if (last)
            return true;
    }
}

std::optional<OthersRows::Read> HouseholdUploader::readOthers(const QDate& periodStart, const QDate& periodEnd,
                                                              const QDate& today)
{
    if (!m_session.isOpen())
        return std::nullopt;
    // Each row is checked where it lies, so a long text never crosses the
    // network and a wild number never enters a sum; what passes is summed per
    // PC and day (numeric: the server's sum never overflows) and checked here
    // again. The running connections count for today whatever day they began.
    const QByteArray rowChecks = "coalesce(volumen_rx, 0) BETWEEN 0 AND $4::bigint AND coalesce(volumen_tx, 0) "
                                 "BETWEEN 0 AND $4::bigint AND coalesce(volumen, 0) BETWEEN 0 AND $4::bigint AND "
                                 "coalesce(kosten, 0) BETWEEN 0 AND $5::double precision AND "
                                 "length(pc_name) <= $6::integer";
    const PgSession::Result r = m_session.exec(
        QByteArray("WITH r AS ("
                   " SELECT pc, datum, false AS laufend, coalesce(")
            + kIsLine + ", false) AS leitung, volumen_rx, volumen_tx, volumen, kosten, (" + rowChecks
            + " AND coalesce(length(interface), 0) <= $7::integer) AS gut FROM pegelwart.verbindungen"
              "  WHERE pc <> $1::uuid AND datum BETWEEN $2::date AND $3::date"
              " UNION ALL"
              " SELECT pc, datum, true, leitung, volumen_rx, volumen_tx, volumen, kosten, ("
            + rowChecks
            + ") FROM pegelwart.laufend WHERE pc <> $1::uuid AND gueltig_bis > now())"
              " SELECT pc, datum, laufend, leitung, count(*) FILTER (WHERE gut), count(*) FILTER (WHERE gut IS NOT TRUE),"
              "  coalesce(sum(volumen_rx) FILTER (WHERE gut), 0), coalesce(sum(volumen_tx) FILTER (WHERE gut), 0),"
              "  coalesce(sum(volumen) FILTER (WHERE gut), 0), coalesce(sum(kosten) FILTER (WHERE gut), 0)"
              " FROM r GROUP BY pc, datum, laufend, leitung LIMIT $8::integer",
        {m_pcId.toLatin1(), dateText(periodStart), dateText(periodEnd), number(OthersRows::kMaxBytesPerDay),
         real(OthersRows::kMaxCosts), number(OthersRows::kMaxNameChars), number(OthersRows::kMaxInterfaceChars),
         number(OthersRows::kMaxLines + 1)});
    if (!r.ok) {
        fail(r.error);
        return std::nullopt;
    }
    return OthersRows::read(r.rows, periodStart, periodEnd, today);
}

bool HouseholdUploader::takeOthersNews(bool& news)
{
    QStringList payloads;
    if (!m_session.takeNotifications(kChannel, payloads))
        return false;
    for (const QString& pc : payloads)
        news = news || pc != m_pcId;
    return true;
}
