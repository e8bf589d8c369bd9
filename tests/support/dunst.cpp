/*
 * Runs dunst against a test's X server and private bus with a configuration written to a temporary
 * folder, and reads its state back through dunstctl. start writes the configuration, builds the
 * environment that ctl later reuses, and waits for the notification name on the bus. ctl and the
 * queries built on it need that environment, so they come after start. The configuration puts each
 * urgency's tag at the front of every notice's text, and history reads the urgency back from there
 * when dunst gives none.
 */
#include "support/dunst.h"

#include "support/childprocess.h"
#include "support/faketimedate1.h"
#include "support/xserver.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

namespace {

// Notices stay until closed, so a test sees them; no history limit worth hitting.
const char* const Config = R"([global]
    history_length = 50
    sticky_history = yes
    show_indicators = no
    mouse_left_click = do_action, close_current
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
# dunst 1.9 keeps no urgency in its history: each rule writes it at the
# front of the shown text ("message"), which the history does keep.
[tag_low]
    msg_urgency = low
    format = "LOW|%s|%b"
[tag_normal]
    msg_urgency = normal
    format = "NORMAL|%s|%b"
[tag_critical]
    msg_urgency = critical
    format = "CRITICAL|%s|%b"
)";

// dunstctl history wraps each value in an object with a "data" member. Numbers such as the id come
// as JSON doubles, whose toString is empty, so they are written as integers: 42 becomes "42".
QString field(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name)).toObject().value(QLatin1String("data"));
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

} // namespace

Dunst::~Dunst()
{
    stop();
}

QString Dunst::unavailableReason()
{
    for (const char* tool : {"dunst", "dunstctl", "dbus-send", "dbus-daemon"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
    return {};
}

bool Dunst::start(const XServer& x, const PrivateBus& bus, QString* error)
{
    // Every failure also stops dunst, so a half-started server is not left running.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    const QString reason = unavailableReason();
    if (!reason.isEmpty())
        return fail(reason);
    const QString configPath = m_dir.filePath(QStringLiteral("dunstrc"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(Config) < 0)
        return fail(QStringLiteral("cannot write %1").arg(configPath));
    config.close();

    m_env = x.environment();
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // Nothing of the user's own: no other configuration, no other bus.
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    m_env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_dir.path());
    m_process.setProcessEnvironment(m_env);
    m_process.setChildProcessModifier(dieWithParent);
    m_process.setProgram(QStringLiteral("dunst"));
    m_process.setArguments({QStringLiteral("-config"), configPath});
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return fail(QStringLiteral("dunst: %1").arg(m_process.errorString()));
    // Polls every 20 ms for up to 15 s, and gives up early when dunst has exited.
    const QDeadlineTimer deadline(15000);
    while (!bus.connection().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return fail(QStringLiteral("dunst did not take org.freedesktop.Notifications"));
        QThread::msleep(20);
    }
    return true;
}

void Dunst::stop()
{
    // terminate asks for a clean exit; kill follows only after 3 s without one.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

std::optional<QByteArray> Dunst::ctl(const QStringList& args, QString* error) const
{
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.setChildProcessModifier(dieWithParent);
    p.start(QStringLiteral("dunstctl"), args);
    // A crash, a nonzero exit or no end within 10 s all count as failure, with dunstctl's standard
    // error as the reason.
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

int Dunst::displayedCount() const
{
    // -1 when dunstctl fails; otherwise the number it prints, trimmed of its newline.
    return ctl({QStringLiteral("count"), QStringLiteral("displayed")}).value_or("-1").trimmed().toInt();
}

bool Dunst::closeAll() const
{
    return ctl({QStringLiteral("close-all")}).has_value();
}

bool Dunst::invokeAction() const
{
    return ctl({QStringLiteral("action"), QStringLiteral("0")}).has_value();
}

QList<Dunst::Entry> Dunst::history(QString* error) const
{
    QList<Entry> out;
    const auto json = ctl({QStringLiteral("history")}, error);
    if (!json)
        return out;
    // The history is an array of arrays under "data"; each inner entry becomes one Entry, in the
    // order dunstctl gives.
    const QJsonArray lists = QJsonDocument::fromJson(*json).object().value(QLatin1String("data")).toArray();
    for (const QJsonValue& list : lists) {
        for (const QJsonValue& v : list.toArray()) {
            const QJsonObject o = v.toObject();
            Entry e;
            e.id = field(o, "id").toUInt();
            e.appName = field(o, "appname");
            e.summary = field(o, "summary");
            e.body = field(o, "body");
            e.urgency = field(o, "urgency");
            // Without an urgency field, it is taken from the tag the configuration put before the
            // text: "CRITICAL|Disk|full" gives "CRITICAL".
            if (e.urgency.isEmpty())
                e.urgency = field(o, "message").section(QLatin1Char('|'), 0, 0);
            e.category = field(o, "category");
            e.iconPath = field(o, "icon_path");
            out << e;
        }
    }
    return out;
}
