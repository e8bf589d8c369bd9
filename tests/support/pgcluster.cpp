/*
 * Runs a throwaway PostgreSQL server for tests. setUp() makes the temporary folder the server
 * user's, runs initdb and openssl through run(), writes the configuration, then calls start() and
 * creates the roles and database with sql(). start() and stop() share m_server, which is null
 * while no server runs, and m_port, chosen once in setUp() so that a restarted server listens
 * where clients already point. Every server-side child goes through becomeServerUser(), so as root
 * the files the server reads are first chowned with giveToServerUser().
 */
#include "support/pgcluster.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>

#include <csignal>

#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool isRoot()
{
    return ::geteuid() == 0;
}

// In the child: the server user's rights, then death with the test. The
// parent-death signal is cleared by a change of user, so it comes last.
void becomeServerUser()
{
    // Only root may change ids. Groups go first, then the group, then the user, because once
    // setuid drops root the other calls would fail. A nonzero exit makes run() or start() report
    // the child as failed.
    if (isRoot()) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(126);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void giveToServerUser(const QString& path)
{
    if (isRoot())
        [[maybe_unused]] const int rc = ::chown(QFile::encodeName(path).constData(), kNobody, kNogroup);
}

// Port 0 lets the kernel pick a free loopback port; the probe closes on return and the number is
// kept for the server's configuration.
int freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// True only when the file opened and every byte was written. WriteOnly truncates; Append keeps the
// existing text, as with initdb's postgresql.conf.
bool writeText(const QString& path, const QByteArray& text, QFile::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    return f.open(mode) && f.write(text) == text.size();
}

} // namespace

PgCluster::PgCluster() : m_dir(QStringLiteral("/tmp/pw-pg-XXXXXX")) {}

PgCluster::~PgCluster()
{
    // Shuts the server down before m_dir deletes the folder it runs in.
    stop();
}

bool PgCluster::isInstalled()
{
    return QFileInfo(kBin + QStringLiteral("initdb")).isExecutable()
           && QFileInfo(kBin + QStringLiteral("postgres")).isExecutable();
}

bool PgCluster::run(const QString& program, const QStringList& args, bool asServerUser)
{
    // A run counts as failed on a 60 s timeout, a crash or a nonzero exit, with the program's
    // stderr in m_error.
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    if (asServerUser)
        p.setChildProcessModifier(becomeServerUser);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = program + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

bool PgCluster::setUp()
{
    if (!isInstalled()) {
        m_error = QStringLiteral("postgresql-15 is not installed");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = m_dir.path();
    const QString data = dir + QStringLiteral("/data");
    // initdb runs as the server user and must create data inside the folder, so the folder changes
    // owner first.
    giveToServerUser(dir);
    m_port = freeLoopbackPort();
    if (!run(kBin + QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("pgadmin"), QStringLiteral("-A"),
              QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
              QStringLiteral("--no-sync")},
             true))
        return false;
    // openssl runs as the test's own user; the key and certificate are handed to the server user
    // afterwards.
    if (!run(QStringLiteral("openssl"),
             {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
              QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
              QStringLiteral("-keyout"), dir + QStringLiteral("/server.key"), QStringLiteral("-out"),
              dir + QStringLiteral("/server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
              QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
             false))
        return false;
    // Owner-only access, which the server demands of its key file.
    QFile::setPermissions(dir + QStringLiteral("/server.key"), QFile::ReadOwner | QFile::WriteOwner);
    giveToServerUser(dir + QStringLiteral("/server.key"));
    giveToServerUser(dir + QStringLiteral("/server.crt"));

    const QByteArray conf = QStringLiteral("listen_addresses = '127.0.0.1'\n"
                                           "port = %1\n"
                                           "unix_socket_directories = '%2'\n"
                                           "ssl = on\n"
                                           "ssl_cert_file = '%2/server.crt'\n"
                                           "ssl_key_file = '%2/server.key'\n"
                                           "fsync = off\n"
                                           "full_page_writes = off\n"
                                           "shared_buffers = 16MB\n"
                                           "max_connections = 30\n")
                                .arg(m_port)
                                .arg(dir)
                                .toUtf8();
    // klartext and mdfuenf are asked for their password in the clear and as
    // MD5, over the socket and over TLS: what a client must refuse to answer.
    const QByteArray hba = "local all pgadmin trust\n"
                           "local all klartext password\n"
                           "hostssl all klartext 127.0.0.1/32 password\n"
                           "local all mdfuenf md5\n"
                           "hostssl all mdfuenf 127.0.0.1/32 md5\n"
                           "local all all scram-sha-256\n"
                           "hostssl all all 127.0.0.1/32 scram-sha-256\n"
                           "host all all 127.0.0.1/32 scram-sha-256\n";
    // Appended settings come after initdb's own and override them; pg_hba.conf is replaced whole,
    // and its first matching line decides.
    if (!writeText(data + QStringLiteral("/postgresql.conf"), conf, QIODevice::Append)
        || !writeText(data + QStringLiteral("/pg_hba.conf"), hba)) {
        m_error = QStringLiteral("cannot write the server's configuration");
        return false;
    }
    if (!start())
        return false;
    // SET switches hashing to MD5 for the rest of the session, so only mdfuenf is stored as MD5
    // and its md5 line leads to a real MD5 exchange.
    if (!sql(QStringLiteral("CREATE ROLE familie LOGIN PASSWORD 'geheim'; CREATE ROLE klartext LOGIN PASSWORD "
                            "'geheim'; SET password_encryption = 'md5'; CREATE ROLE mdfuenf LOGIN PASSWORD 'geheim'"),
             QStringLiteral("postgres"))
        || !sql(QStringLiteral("CREATE DATABASE pegelwart OWNER familie"), QStringLiteral("postgres"))) {
        // sql() left psql's message in m_error; it is kept behind the prefix.
        m_error = QStringLiteral("cannot create the role and the database: ") + m_error;
        return false;
    }
    return true;
}

bool PgCluster::start()
{
    // A server already running is left alone, and start() returns true at once.
    if (m_server)
        return true;
    m_server = std::make_unique<QProcess>();
    m_server->setWorkingDirectory(m_dir.path());
    m_server->setChildProcessModifier(becomeServerUser);
    // Appending keeps the log of an earlier run ahead of a restarted server's.
    m_server->setStandardErrorFile(m_dir.path() + QStringLiteral("/server.log"), QIODevice::Append);
    m_server->start(kBin + QStringLiteral("postgres"), {QStringLiteral("-D"), m_dir.path() + QStringLiteral("/data")});
    if (!m_server->waitForStarted()) {
        m_error = QStringLiteral("postgres did not start");
        m_server.reset();
        return false;
    }
    // pg_isready is polled over the socket every 50 ms for up to 30 s; a server that has exited
    // ends the wait at once.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        QProcess ready;
        ready.start(kBin + QStringLiteral("pg_isready"),
                    {QStringLiteral("-q"), QStringLiteral("-h"), m_dir.path(), QStringLiteral("-p"),
                     QString::number(m_port)});
        if (ready.waitForFinished(5000) && ready.exitCode() == 0)
            return true;
        if (m_server->state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    // The last 2000 bytes of the log give the reason, and stop() reaps what is left.
    QFile log(m_dir.path() + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("postgres is not ready: ") + QString::fromLocal8Bit(log.readAll().right(2000));
    stop();
    return false;
}

bool PgCluster::stop()
{
    if (!m_server)
        return true;
    // SIGINT: the fast shut-down, every session ended at once.
    ::kill(pid_t(m_server->processId()), SIGINT);
    // 30 s for a clean exit, then SIGKILL; the second wait reaps the process either way. The
    // result tells whether the fast shut-down worked, and the reset lets start() build a new
    // process.
    const bool ended = m_server->waitForFinished(30000);
    if (!ended)
        m_server->kill();
    m_server->waitForFinished();
    m_server.reset();
    return ended;
}

QString PgCluster::serverLog() const
{
    // Empty when no server has been started yet and no log exists.
    QFile log(m_dir.path() + QStringLiteral("/server.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

QString PgCluster::passFile(const QString& password)
{
    // Each call makes a new file (pgpass1, pgpass2, ...), so a test can hold several passwords at
    // once; with password x the file holds *:*:*:*:x.
    const QString path = m_dir.path() + QStringLiteral("/pgpass%1").arg(++m_passFiles);
    // Any host, port, database and role: the socket and TCP alike.
    writeText(path, QStringLiteral("*:*:*:*:%1\n").arg(password).toUtf8());
    // libpq ignores a password file that group or others can read.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QString PgCluster::conninfo(const QString& passFile, bool tcp) const
{
    const QString host = tcp ? QStringLiteral("host=127.0.0.1 sslmode=require") : QStringLiteral("host=") + m_dir.path();
    return QStringLiteral("%1 port=%2 dbname=pegelwart user=familie passfile=%3").arg(host).arg(m_port).arg(passFile);
}

std::optional<QStringList> PgCluster::sql(const QString& statements, const QString& database)
{
    QProcess p;
    // -X skips any psqlrc, -At prints bare rows with fields joined by '|', and ON_ERROR_STOP makes
    // the first failing statement end psql with a nonzero code.
    p.start(kBin + QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-At"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_dir.path(), QStringLiteral("-p"),
             QString::number(m_port), QStringLiteral("-U"), QStringLiteral("pgadmin"), QStringLiteral("-d"), database,
             QStringLiteral("-c"), statements});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(p.readAllStandardError());
        return std::nullopt;
    }
    // Empty lines are dropped, so a query with no rows gives an empty list, not nullopt.
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
