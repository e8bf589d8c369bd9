#pragma once

// A PostgreSQL 15 server of the test's own (Debian's postgresql-15): a
// cluster made with initdb in a temporary folder under /tmp, run as the
// unprivileged user nobody when the test runs as root, listening on a Unix
// socket in that folder and on a loopback port with a certificate made for
// the run, so sslmode=require works. The superuser "pgadmin" logs in over the
// socket without a password; the role "familie" (password "geheim") owns the
// database "pegelwart" and logs in with its password only (SCRAM). The roles
// "klartext" and "mdfuenf" (password "geheim" too) are asked for theirs in
// the clear and as MD5. The server is a child of the test and dies with it.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class PgCluster
{
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Whether Debian's PostgreSQL 15 server programs are installed.
    static bool isInstalled();

    // Creates the cluster, the role and the database, and starts the server;
    // false with the reason in error().
    bool setUp();
    // Stops the server (a fast shut-down) and starts it again on the same files and port.
    bool stop();
    bool start();
    QString error() const { return m_error; }

    QString socketDir() const { return m_dir.path(); }
    // What the server wrote to its log so far (refused logins among it).
    QString serverLog() const;
    int port() const { return m_port; }

    // A .pgpass file of the test's own holding `password` for every role; its path.
    QString passFile(const QString& password);
    // familie's connection string to pegelwart over the socket, or over TCP
    // with sslmode=require; the password comes from `passFile`.
    QString conninfo(const QString& passFile, bool tcp = false) const;

    // Runs `statements` as the superuser (psql); the rows, fields separated
    // by '|'; nothing when psql failed.
    std::optional<QStringList> sql(const QString& statements, const QString& database = QStringLiteral("pegelwart"));

private:
    bool run(const QString& program, const QStringList& args, bool asServerUser);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    QString m_error;
    int m_port = 0;
    int m_passFiles = 0;
};
