#pragma once

// What the shared household log takes and gives: its configuration, this PC's
// running connection as published, the other PCs' figures, and the state of
// the link to the server.

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QTime>

struct LineShare;

struct HouseholdConfig
{
    QString conninfo;       // the setting HaushaltDB; empty: the shared log is off
    QString pcName;         // the setting HaushaltName
    QString logFile;        // this PC's SQLite log, read on a connection of the worker's own
    QString registryFolder; // the key store, and the key of the identity and the acknowledgement
    QString householdKey;
    int batchRows = 1000;
    int retryMs = 5000;     // the first retry after a failure; doubled up to maxRetryMs
    int maxRetryMs = 60000;
    int connectTimeoutMs = 10000;
};

// This PC's running connection, published at each backup.
struct RunningConnection
{
    QDate datum;
    QTime beginn;
    qint64 volRX = 0;
    qint64 volTX = 0;
    double costs = 0.0;
    int staleAfterSecs = 30; // a few backup intervals: after that the others no longer count it
    bool line = false;       // metered at the router: the whole line, not one PC
    bool operator==(const RunningConnection&) const = default;
};

struct HouseholdSums
{
    qint64 volRX = 0;
    qint64 volTX = 0;
    qint64 vol = 0;
    double costs = 0.0;
    bool operator==(const HouseholdSums&) const = default;
};

// The other PCs' rows of the period (and of today) plus their fresh running connections.
struct OthersFigures
{
    QDate periodStart;
    QDate periodEnd;
    HouseholdSums period;
    HouseholdSums day;
    int pcs = 0; // other PCs that count
    qint64 periodLineVol = 0; // of period.vol, what was metered at the router (the whole line)
    qint64 dayLineVol = 0;    // of day.vol, likewise
    bool operator==(const OthersFigures&) const = default;
};

enum class HouseholdState {
    Off,          // no connection string
    Connecting,   // not yet tried
    Connected,
    Unreachable,  // passing: the rows wait
    Refused,      // the server refused the login or the rights
    BadSetting,   // the connection string is no sound one
    NewerSchema,  // the server's tables are of a newer Pegelwart
    Conflict,     // the server holds other rows under this log's identity (a copied log)
    Unsafe        // the server asked for the password in a form that gives it away
};

struct HouseholdStatus
{
    HouseholdState state = HouseholdState::Off;
    QDateTime since;      // when the server was last lost (Unreachable)
    qint64 waiting = 0;   // this PC's logged connections not yet on the server
    QString detail;       // libpq's or the server's words; never the connection string
    int serverVersion = 0; // NewerSchema
    qint64 refused = 0;    // the other PCs' rows not counted: beyond any plausible figure
    bool othersUnreadable = false; // the other PCs' sums cannot be formed: not counted at all
    bool operator==(const HouseholdStatus&) const = default;
};

// The status in German, one line.
QString householdStatusText(const HouseholdStatus& status);
// The message told once for a state that needs the user; empty for the others.
QString householdProblemText(const HouseholdStatus& status, const QString& target);

Q_DECLARE_METATYPE(OthersFigures)
Q_DECLARE_METATYPE(HouseholdStatus)

// This PC's own figures beside the others': volumes in bytes, the tariff as the settings hold it.
struct OwnFigures
{
    qint64 dayVol = 0;    // today's logged rows plus the running connection
    qint64 periodVol = 0; // the period's logged rows plus the running connection
    double grundGeb = 0.0;
    double freiVolMB = 0.0;
    double preisMB = 0.0;
    bool line = false; // this PC meters the router: its figures are the whole line's
};

// The tooltip's line of the household, "Haushalt (2 PCs): Heute 35,20 MB - Zeitraum
// 1234,00 MB / 12,34 € - frei 766,00 MB": the line's volume counts all PCs, and
// its costs are the tariff applied once to that volume (the free volume
// belongs to the line, not to each PC).
QString householdToolTipLine(const OwnFigures& own, const OthersFigures& others);

// The period's (or today's) use of the line, this PC's figure beside the others'.
LineShare periodShare(qint64 ownVol, bool ownIsLine, const OthersFigures& others);
LineShare dayShare(qint64 ownVol, bool ownIsLine, const OthersFigures& others);
