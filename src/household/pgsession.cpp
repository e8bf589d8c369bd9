#include "household/pgsession.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>

#include <libintl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <vector>

namespace {

// libpq is opened the first time the shared log is used, not at start: a PC
// without one never maps it, nor the TLS, Kerberos and LDAP libraries it
// pulls in (about 4 MB resident).
#define PW_LIBPQ_FUNCTIONS(X) \
    X(PQclear) \
    X(PQconnectPoll) \
    X(PQconnectStartParams) \
    X(PQconnectionNeedsPassword) \
    X(PQconninfoFree) \
    X(PQconninfoParse) \
    X(PQconsumeInput) \
    X(PQerrorMessage) \
    X(PQfinish) \
    X(PQflush) \
    X(PQfreemem) \
    X(PQgetResult) \
    X(PQgetisnull) \
    X(PQgetvalue) \
    X(PQgssEncInUse) \
    X(PQisBusy) \
    X(PQlibVersion) \
    X(PQnfields) \
    X(PQnotifies) \
    X(PQntuples) \
    X(PQresultErrorField) \
    X(PQresultErrorMessage) \
    X(PQresultStatus) \
    X(PQsendQueryParams) \
    X(PQsetErrorVerbosity) \
    X(PQsetNoticeProcessor) \
    X(PQsocket) \
    X(PQsslInUse) \
    X(PQstatus)

struct LibPq
{
#define PW_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    PW_LIBPQ_FUNCTIONS(PW_LIBPQ_POINTER)
#undef PW_LIBPQ_POINTER
};

// Null when libpq is not installed or lacks a function we call.
const LibPq* libPq()
{
    static const LibPq* const loaded = []() -> const LibPq* {
        void* handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return nullptr;
        static LibPq lib;
        bool complete = true;
#define PW_LIBPQ_RESOLVE(name) \
    lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
    complete = complete && lib.name;
        PW_LIBPQ_FUNCTIONS(PW_LIBPQ_RESOLVE)
#undef PW_LIBPQ_RESOLVE
        return complete ? &lib : nullptr;
    }();
    return loaded;
}

// Only reached with a connection, or after libPq() answered.
const LibPq& pq()
{
    return *libPq();
}

const QString kNoLibPq = QStringLiteral("libpq (Paket libpq5) ist nicht installiert");

// The server's SQLSTATE as a verbose message carries it ("FATAL:  28P01: ..."):
// the code, unlike the words, does not depend on the server's language.
QString sqlStateOf(const QString& message)
{
    static const QRegularExpression code(QStringLiteral(":\\s+([0-9A-Z]{5}):\\s"));
    const auto m = code.match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

// libpq's words without the code and the source location the verbose form adds.
QString plainMessage(QString message)
{
    static const QRegularExpression location(QStringLiteral("\\n?LOCATION:[^\\n]*"));
    static const QRegularExpression code(QStringLiteral("(:\\s+)[0-9A-Z]{5}:\\s+"));
    message.remove(location);
    message.replace(code, QStringLiteral("\\1"));
    return message.simplified();
}

// Passing: connection exceptions (08), too many connections and the like
// (53), a server starting up or shutting down (57).
bool isPassing(const QString& sqlState)
{
    return sqlState.startsWith(QLatin1String("08")) || sqlState.startsWith(QLatin1String("53"))
           || sqlState.startsWith(QLatin1String("57"));
}

// The program's own connection options, from the user's string (and the
// environment libpq reads): they may tighten what the program sets, never
// loosen it. Over the network a password goes only to a server that proves
// itself: TLS (verified where the user asks for it) and SCRAM bound to that
// TLS channel, which libpq 15 lets refuse every other request (cleartext,
// MD5, no authentication at all) before it answers. A Unix socket knows no
// TLS: there the open watches the server's request itself.
struct OwnOptions
{
    QByteArray sslmode;         // empty: libpq's own (a Unix socket)
    QByteArray channelBinding;  // likewise
};

OwnOptions ownOptions(const QString& conninfo)
{
    OwnOptions own;
    PQconninfoOption* options = pq().PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    if (!options)
        return own;
    QString host, hostaddr, sslmode, service;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QLatin1StringView key(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == QLatin1String("host"))
            host = value;
        else if (key == QLatin1String("hostaddr"))
            hostaddr = value;
        else if (key == QLatin1String("sslmode"))
            sslmode = value;
        else if (key == QLatin1String("service"))
            service = value;
    }
    pq().PQconninfoFree(options);
    if (host.isEmpty())
        host = qEnvironmentVariable("PGHOST");
    if (hostaddr.isEmpty())
        hostaddr = qEnvironmentVariable("PGHOSTADDR");
    if (sslmode.isEmpty())
        sslmode = qEnvironmentVariable("PGSSLMODE");
    // A service file or a host list may name a network host: only a string
    // that names Unix sockets alone (or nothing, libpq's own socket) is one.
    bool network = !hostaddr.isEmpty() || !service.isEmpty() || !qEnvironmentVariableIsEmpty("PGSERVICE");
    for (const QString& h : host.split(QLatin1Char(','), Qt::SkipEmptyParts))
        network = network || !(h.startsWith(QLatin1Char('/')) || h.startsWith(QLatin1Char('@')));
    if (!network)
        return own;
    own.sslmode = sslmode == QLatin1String("verify-full") || sslmode == QLatin1String("verify-ca")
                      ? sslmode.toLatin1()
                      : QByteArrayLiteral("require");
    own.channelBinding = QByteArrayLiteral("require");
    return own;
}

// What libpq says when the channel binding refused the server's request, in
// its own words and in the language it speaks here.
bool isBindingRefusal(const QString& message)
{
    static const char* const texts[] = {
        "channel binding required but not supported by server's authentication request\n",
        "channel binding required, but server authenticated client without channel binding\n",
        "channel binding is required, but server did not offer an authentication method that supports channel binding\n",
        "channel binding is required, but client does not support it\n",
    };
    for (const char* text : texts) {
        const QString english = QString::fromLatin1(text).trimmed();
        const QString local = QString::fromUtf8(dgettext("libpq5-15", text)).trimmed();
        if (message.contains(english) || (!local.isEmpty() && message.contains(local)))
            return true;
    }
    return false;
}

// The server's first answers, read before libpq takes them: a request for the
// password in the clear (3) or as MD5 (5) is refused. Only on a connection
// without encryption, where the bytes are the protocol's own.
std::optional<QString> passwordRequestInClear(int fd)
{
    unsigned char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    const auto be32 = [&](ssize_t at) {
        return quint32(buf[at]) << 24 | quint32(buf[at + 1]) << 16 | quint32(buf[at + 2]) << 8 | quint32(buf[at + 3]);
    };
    for (ssize_t at = 0; at + 9 <= n;) {
        const quint32 length = be32(at + 1);
        if (length < 4)
            break;
        if (buf[at] == 'R' && length >= 8) {
            const quint32 code = be32(at + 5);
            if (code == 3)
                return QStringLiteral("Der Server verlangt das Passwort im Klartext.");
            if (code == 5)
                return QStringLiteral("Der Server verlangt das Passwort als MD5-Prüfsumme.");
        }
        if (length > quint32(n))
            break;
        at += 1 + ssize_t(length);
    }
    return std::nullopt;
}

} // namespace

PgSession::PgSession(int stopFd) : m_stopFd(stopFd) {}

PgSession::~PgSession()
{
    close();
}

void PgSession::close()
{
    if (m_conn)
        pq().PQfinish(m_conn);
    m_conn = nullptr;
}

int PgSession::socket() const
{
    return m_conn ? pq().PQsocket(m_conn) : -1;
}

std::optional<QString> PgSession::conninfoError(const QString& conninfo)
{
    if (!libPq())
        return kNoLibPq;
    char* error = nullptr;
    PQconninfoOption* options = pq().PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (options) {
        pq().PQconninfoFree(options);
        return std::nullopt;
    }
    QString text = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
    pq().PQfreemem(error);
    return text;
}

std::optional<QString> PgSession::withoutPassword(const QString& conninfo)
{
    if (!libPq())
        return std::nullopt;
    PQconninfoOption* options = pq().PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    if (!options)
        return std::nullopt;
    bool hadPassword = false;
    QStringList parts;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        if (QLatin1StringView(o->keyword) == QLatin1String("password")) {
            hadPassword = true;
            continue;
        }
        // libpq's quoting: single quotes, with \ and \' escaped.
        QString value = QString::fromUtf8(o->val);
        const bool plain = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
            return c.isSpace() || c == QLatin1Char('\'') || c == QLatin1Char('\\');
        });
        value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        parts << QString::fromLatin1(o->keyword) + QLatin1Char('=')
                     + (plain ? value : QLatin1Char('\'') + value + QLatin1Char('\''));
    }
    pq().PQconninfoFree(options);
    if (!hadPassword)
        return std::nullopt;
    return parts.join(QLatin1Char(' '));
}

QString PgSession::describe(const QString& conninfo)
{
    if (!libPq())
        return QString();
    PQconninfoOption* options = pq().PQconninfoParse(conninfo.toUtf8().constData(), nullptr);
    if (!options)
        return QString();
    QString user, host, port, db, service;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString value = QString::fromUtf8(o->val);
        const QLatin1StringView key(o->keyword);
        if (key == QLatin1String("user"))
            user = value;
        else if (key == QLatin1String("host") || (key == QLatin1String("hostaddr") && host.isEmpty()))
            host = value;
        else if (key == QLatin1String("port"))
            port = value;
        else if (key == QLatin1String("dbname"))
            db = value;
        else if (key == QLatin1String("service"))
            service = value;
    }
    pq().PQconninfoFree(options);
    QString text = service.isEmpty() ? QString() : QStringLiteral("service=%1 ").arg(service);
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    text += host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!port.isEmpty())
        text += QLatin1Char(':') + port;
    if (!db.isEmpty())
        text += QLatin1Char('/') + db;
    return text.trimmed();
}

PgSession::Wait PgSession::waitFor(bool forWrite, qint64 deadline)
{
    pollfd fds[2] = {{pq().PQsocket(m_conn), short(forWrite ? POLLOUT : POLLIN), 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (fds[0].fd < 0)
            return Wait::Failed;
        const qint64 left = QDeadlineTimer(deadline).remainingTime();
        if (left == 0)
            return Wait::TimedOut;
        const int n = ::poll(fds, m_stopFd >= 0 ? 2 : 1, left < 0 ? -1 : int(qMin<qint64>(left, 1000000)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Failed;
        if (m_stopFd >= 0 && (fds[1].revents & POLLIN))
            return Wait::Stopped;
        if (fds[0].revents)
            return Wait::Ready;
    }
}

PgSession::Failure PgSession::open(const QString& conninfo, int timeoutMs)
{
    close();
    if (const auto error = conninfoError(conninfo)) {
        m_lastError = *error;
        return Failure::BadSetting;
    }
    // A password written into the string by hand is never used: it belongs in ~/.pgpass.
    const QByteArray info = withoutPassword(conninfo).value_or(conninfo).toUtf8();
    const OwnOptions own = ownOptions(conninfo);
    // Our defaults come first: the user's own string, processed after them,
    // overrides them; what keeps the password safe comes after it.
    std::vector<const char*> keys{"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                                  "fallback_application_name", "dbname"};
    std::vector<const char*> values{"10", "30", "10", "3", "pegelwart", info.constData()};
    if (!own.sslmode.isEmpty()) {
        keys.insert(keys.end(), {"sslmode", "channel_binding"});
        values.insert(values.end(), {own.sslmode.constData(), own.channelBinding.constData()});
    }
    // libpq 16 and later refuse every other request themselves.
    if (pq().PQlibVersion() >= 160000) {
        keys.push_back("require_auth");
        values.push_back("scram-sha-256");
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = pq().PQconnectStartParams(keys.data(), values.data(), 1);
    if (!m_conn) {
        m_lastError = QStringLiteral("out of memory");
        return Failure::Unreachable;
    }
    pq().PQsetErrorVerbosity(m_conn, PQERRORS_VERBOSE);
    const qint64 deadline = QDeadlineTimer(timeoutMs).deadline();
    PostgresPollingStatusType state = pq().PQstatus(m_conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        const Wait w = waitFor(state == PGRES_POLLING_WRITING, deadline);
        if (w == Wait::Stopped) {
            close();
            m_lastError = QStringLiteral("stopped");
            return Failure::Stopped;
        }
        if (w == Wait::TimedOut) {
            close();
            m_lastError = QStringLiteral("Zeitüberschreitung beim Verbinden");
            return Failure::Unreachable;
        }
        if (state == PGRES_POLLING_READING && pq().PQstatus(m_conn) == CONNECTION_AWAITING_RESPONSE
            && !pq().PQsslInUse(m_conn) && !pq().PQgssEncInUse(m_conn)) {
            if (const auto why = passwordRequestInClear(pq().PQsocket(m_conn))) {
                close();
                m_lastError = *why;
                return Failure::Unsafe;
            }
        }
        state = pq().PQconnectPoll(m_conn);
    }
    if (state == PGRES_POLLING_OK) {
        pq().PQsetErrorVerbosity(m_conn, PQERRORS_DEFAULT);
        // libpq would print the server's notices to stderr; the worker tells its state instead.
        pq().PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
        m_lastError.clear();
        return Failure::None;
    }
    const QString message = QString::fromUtf8(pq().PQerrorMessage(m_conn));
    const QString sqlState = sqlStateOf(message);
    const bool needsPassword = pq().PQconnectionNeedsPassword(m_conn);
    m_lastError = plainMessage(message);
    close();
    if (isBindingRefusal(message)) {
        m_lastError = QStringLiteral("Der Server verlangt das Passwort im Klartext, als MD5 oder ohne "
                                     "Kanalbindung an TLS (%1).")
                          .arg(m_lastError);
        return Failure::Unsafe;
    }
    if (!sqlState.isEmpty())
        return isPassing(sqlState) ? Failure::Unreachable : Failure::LoginRefused;
    return needsPassword ? Failure::LoginRefused : Failure::Unreachable;
}

PgSession::Result PgSession::exec(const QByteArray& sql, const QList<QByteArray>& params, int timeoutMs)
{
    Result result;
    if (!m_conn) {
        result.error = QStringLiteral("nicht verbunden");
        return result;
    }
    std::vector<const char*> values;
    values.reserve(size_t(params.size()));
    for (const QByteArray& p : params)
        values.push_back(p.isNull() ? nullptr : p.constData());
    const qint64 deadline = QDeadlineTimer(timeoutMs).deadline();
    auto broken = [&](const QString& why) {
        result.ok = false;
        result.error = why;
        m_lastError = why;
        close();
        return result;
    };
    if (!pq().PQsendQueryParams(m_conn, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
        return broken(QString::fromUtf8(pq().PQerrorMessage(m_conn)).trimmed());
    for (;;) {
        const int f = pq().PQflush(m_conn);
        if (f == 0)
            break;
        if (f < 0 || waitFor(true, deadline) != Wait::Ready)
            return broken(QStringLiteral("Senden abgebrochen"));
    }
    bool haveResult = false;
    for (;;) {
        if (!pq().PQconsumeInput(m_conn))
            return broken(QString::fromUtf8(pq().PQerrorMessage(m_conn)).trimmed());
        if (pq().PQisBusy(m_conn)) {
            if (waitFor(false, deadline) != Wait::Ready)
                return broken(QStringLiteral("keine Antwort des Servers"));
            continue;
        }
        PGresult* r = pq().PQgetResult(m_conn);
        if (!r)
            break;
        const ExecStatusType status = pq().PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            result.ok = true;
            for (int row = 0; row < pq().PQntuples(r); ++row) {
                QStringList fields;
                for (int col = 0; col < pq().PQnfields(r); ++col)
                    fields << (pq().PQgetisnull(r, row, col) ? QString() : QString::fromUtf8(pq().PQgetvalue(r, row, col)));
                result.rows << fields;
            }
        } else {
            result.ok = false;
            const char* state = pq().PQresultErrorField(r, PG_DIAG_SQLSTATE);
            result.sqlState = state ? QString::fromLatin1(state) : QString();
            result.error = QString::fromUtf8(pq().PQresultErrorMessage(r)).trimmed();
        }
        haveResult = true;
        pq().PQclear(r);
    }
    if (!haveResult || pq().PQstatus(m_conn) == CONNECTION_BAD) {
        const QString why = QString::fromUtf8(pq().PQerrorMessage(m_conn)).trimmed();
        return broken(why.isEmpty() ? QStringLiteral("Verbindung verloren") : why);
    }
    if (!result.ok)
        m_lastError = result.error;
    return result;
}

bool PgSession::execOk(const QByteArray& sql, const QList<QByteArray>& params)
{
    return exec(sql, params).ok;
}

bool PgSession::takeNotifications(const QByteArray& channel, QStringList& payloads)
{
    if (!m_conn)
        return false;
    if (!pq().PQconsumeInput(m_conn) || pq().PQstatus(m_conn) == CONNECTION_BAD) {
        m_lastError = QString::fromUtf8(pq().PQerrorMessage(m_conn)).trimmed();
        close();
        return false;
    }
    while (PGnotify* n = pq().PQnotifies(m_conn)) {
        if (channel == n->relname)
            payloads << QString::fromUtf8(n->extra);
        pq().PQfreemem(n);
    }
    return true;
}
