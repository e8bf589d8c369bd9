#include "household/householduploader.h"

#include "common/faultpoint.h"
#include "log/logdatabase.h"
#include "log/logquery.h"
#include "settings/registry.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

const QString kPcValue = QStringLiteral("PC");
const QString kAckValue = QStringLiteral("Bestaetigt");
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

qint64 integerAt(const PgSession::Result& r, int col)
{
    return r.rows.isEmpty() ? 0 : r.rows.first().value(col).toLongLong();
}

double realAt(const PgSession::Result& r, int col)
{
    return r.rows.isEmpty() ? 0.0 : r.rows.first().value(col).toDouble();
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
    if (m_registry->ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, kPcValue, v) && v.isText()
        && !QUuid(v.text).isNull())
        m_pcId = v.text;
    if (m_registry->ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, key, kAckValue, v) && v.isText())
        m_ack = qMax<qint64>(0, v.text.toLongLong());

    // A log numbered below what the server acknowledged is another log than
    // the one uploaded so far (deleted and created anew): under the old
    // identity its rows would collide with the old ones and be dropped.
    const std::optional<qint64> highWater = openLog() ? logHighWater() : std::nullopt;
    const bool newLog = highWater && *highWater < m_ack;
    if (m_pcId.isEmpty() || newLog) {
        m_pcId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_ack = 0;
        m_registry->WriteRegValues(RegRoot::HKEY_LOCAL_MACHINE, key,
                                   {{kPcValue, RegValue::fromText(m_pcId)}, {kAckValue, RegValue::fromText(QStringLiteral("0"))}});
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
    if (!step("COMMIT").ok || !step("LISTEN " + kChannel).ok)
        return refusedOrLost();
    m_serverVersion = version.isNull() ? kHouseholdSchemaVersion : version.toInt();
    m_lastError.clear();
    return HouseholdState::Connected;
}

bool HouseholdUploader::upload(const std::optional<RunningConnection>& running)
{
    if (!m_session.isOpen())
        return false;
    bool runningSent = !running;
    for (;;) {
        const QList<ConnectionRecord> rows = rowsAfter(m_ack, m_config.batchRows);
        const bool last = rows.size() < m_config.batchRows;
        if (rows.isEmpty() && runningSent)
            return true;
        if (!m_session.execOk("BEGIN"))
            return fail(m_session.lastError());
        if (!rows.isEmpty()) {
            // One statement for the batch: the PC once, then each row's eleven values.
            QByteArray sql = "INSERT INTO pegelwart.verbindungen (pc, pc_name, id, datum, beginn, ende, dauer, "
                             "volumen_tx, volumen_rx, volumen, preis_mb, kosten, interface) VALUES ";
            QList<QByteArray> params{m_pcId.toLatin1(), m_config.pcName.toUtf8()};
            params.reserve(2 + rows.size() * 11);
            for (const ConnectionRecord& r : rows) {
                if (params.size() > 2)
                    sql += ',';
                sql += "($1::uuid,$2";
                for (int i = 0; i < 11; ++i)
                    sql += ",$" + number(params.size() + i + 1);
                sql += ')';
                params << orNull(r.ID, number) << orNull(r.Datum, dateText) << orNull(r.Beginn, timeText)
                       << orNull(r.Ende, timeText) << orNull(r.Dauer, number) << orNull(r.VolumenTX, number)
                       << orNull(r.VolumenRX, number) << orNull(r.Volumen, number) << orNull(r.PreisMB, real)
                       << orNull(r.Kosten, real)
                       << (r.Interface ? r.Interface->toUtf8() : QByteArray());
            }
            sql += " ON CONFLICT (pc, id) DO NOTHING";
            if (!m_session.execOk(sql, params))
                return fail(m_session.lastError());
            FaultPoint::hit("household rows inserted");
            if (!m_session.execOk("SELECT pg_notify('pegelwart', $1)", {m_pcId.toLatin1()}))
                return fail(m_session.lastError());
        }
        if (last && !runningSent) {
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
            runningSent = true;
        }
        if (!m_session.execOk("COMMIT"))
            return fail(m_session.lastError());
        if (!rows.isEmpty()) {
            FaultPoint::hit("household rows committed");
            storeAck(*rows.last().ID);
        }
        if (last)
            return true;
    }
}

std::optional<OthersFigures> HouseholdUploader::readOthers(const QDate& periodStart, const QDate& periodEnd,
                                                           const QDate& today)
{
    if (!m_session.isOpen())
        return std::nullopt;
    // The running connections count for today and the period whatever day they began.
    const PgSession::Result r = m_session.exec(
        QByteArray("WITH r AS ("
                   " SELECT pc, datum, volumen_rx, volumen_tx, volumen, kosten, ")
            + kIsLine
            + " AS leitung FROM pegelwart.verbindungen"
              "  WHERE pc <> $1::uuid AND datum BETWEEN $2::date AND $3::date"
              " UNION ALL"
              " SELECT pc, $4::date, volumen_rx, volumen_tx, volumen, kosten, leitung FROM pegelwart.laufend"
              "  WHERE pc <> $1::uuid AND gueltig_bis > now())"
        " SELECT coalesce(sum(volumen_rx), 0), coalesce(sum(volumen_tx), 0), coalesce(sum(volumen), 0),"
        "  coalesce(sum(kosten), 0),"
        "  coalesce(sum(volumen_rx) FILTER (WHERE datum = $4::date), 0),"
        "  coalesce(sum(volumen_tx) FILTER (WHERE datum = $4::date), 0),"
        "  coalesce(sum(volumen) FILTER (WHERE datum = $4::date), 0),"
        "  coalesce(sum(kosten) FILTER (WHERE datum = $4::date), 0),"
        "  count(DISTINCT pc), coalesce(sum(volumen) FILTER (WHERE leitung), 0),"
        "  coalesce(sum(volumen) FILTER (WHERE leitung AND datum = $4::date), 0) FROM r",
        {m_pcId.toLatin1(), dateText(periodStart), dateText(periodEnd), dateText(today)});
    if (!r.ok) {
        fail(r.error);
        return std::nullopt;
    }
    OthersFigures f;
    f.periodStart = periodStart;
    f.periodEnd = periodEnd;
    f.period = {integerAt(r, 0), integerAt(r, 1), integerAt(r, 2), realAt(r, 3)};
    f.day = {integerAt(r, 4), integerAt(r, 5), integerAt(r, 6), realAt(r, 7)};
    f.pcs = int(integerAt(r, 8));
    f.periodLineVol = integerAt(r, 9);
    f.dayLineVol = integerAt(r, 10);
    return f;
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
