#pragma once

// One libpq connection to the household's server. Every wait (the connect,
// each statement) polls the socket beside a stop descriptor with a deadline
// of its own, so the worker that owns it never hangs on a dead network and
// ends at once when the program does. Statements take bound parameters only.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct pg_conn;

class PgSession
{
public:
    // Why a connect failed. Unreachable is passing (network, server down or
    // starting up); the others need the user to change something. Unsafe:
    // the server asked for the password in a form that gives it away (in the
    // clear, as MD5, or without TLS bound to SCRAM over the network); it was
    // not sent.
    enum class Failure { None, Unreachable, LoginRefused, BadSetting, Stopped, Unsafe };

    struct Result
    {
        bool ok = false;
        QString sqlState; // the server's SQLSTATE of a failed statement
        QString error;
        QList<QStringList> rows; // text form; a Null is a null QString
    };

    // `stopFd`: readable once the owner is to end (an eventfd never drained).
    explicit PgSession(int stopFd = -1);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    Failure open(const QString& conninfo, int timeoutMs = 10000);
    void close();
    bool isOpen() const { return m_conn != nullptr; }
    // What the last failed open or statement said, in libpq's words.
    QString lastError() const { return m_lastError; }

    // One statement; a Null parameter is a null QByteArray. A statement that
    // loses the connection closes the session.
    Result exec(const QByteArray& sql, const QList<QByteArray>& params = {}, int timeoutMs = 60000);
    bool execOk(const QByteArray& sql, const QList<QByteArray>& params = {});

    // The socket to watch for notifications; -1 when closed.
    int socket() const;
    // Reads what arrived; the payloads of the notifications on `channel`.
    // False when the connection broke (the session is then closed).
    bool takeNotifications(const QByteArray& channel, QStringList& payloads);

    // A connection string checked by libpq's own parser; the error text when it is no sound one.
    static std::optional<QString> conninfoError(const QString& conninfo);
    // The string rewritten without the password it carries (keyword=value or a
    // URI's user:password@); nothing when it carries none or is no sound one.
    static std::optional<QString> withoutPassword(const QString& conninfo);
    // "user@host:port/dbname" of a connection string, for messages: never its password.
    static QString describe(const QString& conninfo);

private:
    enum class Wait { Ready, Stopped, TimedOut, Failed };
    Wait waitFor(bool forWrite, qint64 deadline);

    pg_conn* m_conn = nullptr;
    int m_stopFd = -1;
    QString m_lastError;
};
