/*
 * Runs a private dbus-daemon and the pw_faketimedate1 service on it, and talks to both through
 * their standard streams. PrivateBus must start first: the service is given its address, and start
 * checks the service's name through its connection. The service's standard output carries a
 * "ready" line and then one line per SetTime call. m_pending buffers those bytes between reads so
 * that only whole lines are parsed, and a partial line is kept for the next read. Its standard
 * input takes the "sync" command.
 */
#include "support/faketimedate1.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>

namespace {

// The bus listens on a socket created in the temporary folder put in for %1, and lets any client
// own any name and see any message.
const char* const BusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateBus::~PrivateBus()
{
    stop();
}

bool PrivateBus::start(QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(BusConfig).arg(m_dir.path()).toUtf8()) < 0)
        return fail(QStringLiteral("cannot write %1").arg(configPath));
    config.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --print-address=1 makes the daemon write its address as one line on standard output, which
    // is read below.
    m_daemon.setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000))
        return fail(QStringLiteral("dbus-daemon: %1").arg(m_daemon.errorString()));
    QByteArray line;
    const QDeadlineTimer deadline(10000);
    // Reads until a whole line has arrived, the 10 s deadline has run out, or the daemon has
    // exited without one.
    while (!line.contains('\n') && !deadline.hasExpired()) {
        if (m_daemon.waitForReadyRead(int(deadline.remainingTime())))
            line += m_daemon.readAllStandardOutput();
        else if (m_daemon.state() != QProcess::Running)
            break;
    }
    m_address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
    if (m_address.isEmpty())
        return fail(QStringLiteral("dbus-daemon gave no address"));

    // Each bus in the process gets its own connection name, so two buses never share a
    // QDBusConnection: the second one started is pw-private-bus-2.
    static int serial = 0;
    m_connectionName = QStringLiteral("pw-private-bus-%1").arg(++serial);
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected())
        return fail(QStringLiteral("cannot connect to %1: %2").arg(m_address, bus.lastError().message()));
    return true;
}

void PrivateBus::stop()
{
    // The connection is dropped before the daemon goes, and the name is cleared, so connection()
    // no longer reaches it.
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    m_connectionName.clear();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

FakeTimedate1::~FakeTimedate1()
{
    stop();
}

QString FakeTimedate1::programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pw_faketimedate1");
}

bool FakeTimedate1::start(const PrivateBus& bus, Script script, QString* error)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --refuse is passed every time, 0 included: {.ntp = true, .refusals = 1} gives "--refuse 1
    // --ntp".
    QStringList args{QStringLiteral("--refuse"), QString::number(script.refusals)};
    if (script.ntp)
        args << QStringLiteral("--ntp");
    if (script.synchronised)
        args << QStringLiteral("--synchronised");
    if (script.authDelayMs > 0)
        args << QStringLiteral("--auth-delay") << QString::number(script.authDelayMs);
    m_process.start(programPath(), args);

    // The program says "ready" once it owns the name.
    const QDeadlineTimer deadline(10000);
    while (!m_pending.contains("ready\n") && !deadline.hasExpired() &&
           m_process.state() != QProcess::NotRunning) {
        if (m_process.waitForReadyRead(int(deadline.remainingTime())))
            m_pending += m_process.readAllStandardOutput();
    }
    // Fails when the deadline passed or the program ended before printing ready.
    if (!m_pending.contains("ready\n")) {
        if (error)
            *error = QStringLiteral("%1 did not start: %2").arg(programPath(), m_process.errorString());
        stop();
        return false;
    }
    // "ready\n" is 6 bytes, so this drops everything up to and including that line and keeps any
    // later output for calls().
    m_pending.remove(0, m_pending.indexOf("ready\n") + 6);
    const bool owned =
        bus.connection().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.timedate1"));
    if (!owned && error)
        *error = QStringLiteral("org.freedesktop.timedate1 is not on the bus");
    return owned;
}

void FakeTimedate1::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QList<FakeTimedate1::SetTimeCall> FakeTimedate1::calls()
{
    // The service writes its line before it replies, so whatever the caller
    // has seen answered is in the pipe by now.
    if (!m_process.isOpen())
        return m_calls;
    // Polls without waiting while the service runs; the read after the loop takes what was still
    // buffered once it has exited.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0))
        m_pending += m_process.readAllStandardOutput();
    m_pending += m_process.readAllStandardOutput();
    // Only complete lines are parsed, and a trailing piece stays in m_pending until its newline
    // arrives. A line like "SetTime 5 1 0 1 1 9" has 7 fields and becomes a call; any other line
    // is dropped.
    for (qsizetype nl; (nl = m_pending.indexOf('\n')) >= 0;) {
        const QList<QByteArray> f = m_pending.left(nl).split(' ');
        m_pending.remove(0, nl + 1);
        // "SetTime <usec> <relative> <interactive> <flag> <accepted> <applied>"
        if (f.size() == 7 && f[0] == "SetTime")
            m_calls.append(
                {f[1].toLongLong(), f[2] == "1", f[3] == "1", f[4] == "1", f[5] == "1", f[6].toLongLong()});
    }
    return m_calls;
}

void FakeTimedate1::setSynchronised()
{
    // Waits up to 5 s for the command to reach the service's standard input.
    m_process.write("sync\n");
    m_process.waitForBytesWritten(5000);
}
