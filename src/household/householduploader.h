#pragma once

// The shared household log's work, without a thread of its own: the schema,
// the upload of this PC's logged rows after the last acknowledged one, the
// running connection, and the other PCs' figures. The worker of HouseholdLink
// runs it; tests run it directly and stop it at each step.
//
// Never lost, never doubled: the server's rows are keyed on the log's own
// identity (made in the log file when the log is made, not the PC's name nor
// anything of the settings) and the row's local ID, inserted with ON
// CONFLICT DO NOTHING and compared with what the server then holds; the
// acknowledgement is stored in the key store only after the server's commit
// and only for rows the server holds as the log has them. A stop between the
// two sends the rows again, which changes nothing.

#include "household/householdtypes.h"
#include "household/othersrows.h"
#include "household/pgsession.h"

#include <QString>

#include <memory>
#include <optional>

class Registry;
struct ConnectionRecord;

// The version of the server's tables this build writes.
inline constexpr int kHouseholdSchemaVersion = 1;

class HouseholdUploader
{
public:
    // Reads this log's identity and the acknowledgement that belongs to it:
    // another log's acknowledgement (a log made anew, copied settings) counts
    // nothing. A log without an identity keeps the key's, as before.
    explicit HouseholdUploader(HouseholdConfig config, int stopFd = -1);
    ~HouseholdUploader();
    HouseholdUploader(const HouseholdUploader&) = delete;
    HouseholdUploader& operator=(const HouseholdUploader&) = delete;

    // Connects, creates or checks the schema, listens for the others' rows.
    HouseholdState connect();
    bool isConnected() const { return m_session.isOpen(); }
    void disconnect() { m_session.close(); }
    QString lastError() const { return m_lastError; }
    int serverVersion() const { return m_serverVersion; }

    // Sends every row after the acknowledged one, in batches of one
    // transaction each, and `running` with the last. False when the server
    // was lost (the session is closed; what was not acknowledged waits) or
    // holds other rows under this log's identity (conflict(); the session
    // stays, the running connection went up, the rows wait).
    bool upload(const std::optional<RunningConnection>& running);
    QString conflict() const { return m_conflict; }
    // The other PCs' figures, checked; nothing when the server was lost.
    std::optional<OthersRows::Read> readOthers(const QDate& periodStart, const QDate& periodEnd, const QDate& today);
    // Whether another PC logged rows since the last call; false when the connection broke.
    bool takeOthersNews(bool& news);

    qint64 waitingRows();
    qint64 acknowledged() const { return m_ack; }
    QString pcId() const { return m_pcId; }
    PgSession& session() { return m_session; }

private:
    bool openLog();
    QList<ConnectionRecord> rowsAfter(qint64 id, int limit);
    std::optional<qint64> logHighWater();
    QString logIdentity();
    void storeIdentity(bool ofLog);
    bool storeAck(qint64 id);
    bool fail(const QString& what);

    HouseholdConfig m_config;
    PgSession m_session;
    std::unique_ptr<Registry> m_registry;
    QString m_logConnection;
    QString m_pcId;       // the log's identity: the rows' key on the server
    QString m_movedFrom;  // the key's identity an older version uploaded under, to be moved at the connect
    QString m_conflict;
    QString m_lastError;
    qint64 m_ack = 0;
    int m_serverVersion = 0;
};
