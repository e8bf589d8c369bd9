/*
 * Runs an accessibility bus for tests on a private D-Bus bus and walks a running program's
 * accessible tree through a Python script. unavailableReason() checks the prerequisites. start()
 * launches at-spi-bus-launcher with the X server's environment plus the private bus address, then
 * waits until the bus answers GetAddress. environment() adds what a child needs to join that bus,
 * and walk() runs the script against a pid and parses its JSON into an AtspiWalk. The destructor
 * stops the launcher.
 */
#include "support/accessibility.h"

#include "support/childprocess.h"
#include "support/faketimedate1.h"
#include "support/xserver.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kPython = QStringLiteral("/usr/bin/python3");

// Empty-rooted if PEGELWART_SOURCE_DIR is unset, which unavailableReason() reports.
QString walkerScript()
{
    return QString::fromLocal8Bit(qgetenv("PEGELWART_SOURCE_DIR")) + QStringLiteral("/tests/support/atspi_walk.py");
}

} // namespace

AccessibilityBus::AccessibilityBus(const PrivateBus& bus) : m_bus(bus) {}

AccessibilityBus::~AccessibilityBus()
{
    // Asks the launcher to end, then kills it if it has not ended within 5 s.
    if (m_launcher.state() != QProcess::NotRunning) {
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(5000)) {
            m_launcher.kill();
            m_launcher.waitForFinished(5000);
        }
    }
}

// An empty result means that everything needed is present. Checks, in order: the launcher,
// Python's Atspi bindings (allowing 20 s for the import), then the source folder.
QString AccessibilityBus::unavailableReason()
{
    if (!QFileInfo(kLauncher).isExecutable())
        return QStringLiteral("needs at-spi2-core");
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"),
                          QStringLiteral("import gi; gi.require_version('Atspi', '2.0'); "
                                         "from gi.repository import Atspi")});
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("needs python3-gi and gir1.2-atspi-2.0");
    if (qgetenv("PEGELWART_SOURCE_DIR").isEmpty())
        return QStringLiteral("needs PEGELWART_SOURCE_DIR");
    return {};
}

bool AccessibilityBus::start(const XServer& x, QString* error)
{
    // Kept so that walk() can take the X environment; before start() the walk uses the system
    // environment.
    m_x = &x;
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    m_launcher.setProcessEnvironment(env);
    m_launcher.setChildProcessModifier(dieWithParent);
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher.start(kLauncher, {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
    if (!m_launcher.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("at-spi-bus-launcher: %1").arg(m_launcher.errorString());
        return false;
    }
    // Ready once the launcher answers with the accessibility bus's address.
    QDBusConnection bus = m_bus.connection();
    // Polls with 2 s calls for up to 20 s. A reply counts as ready only if it carries a non-empty
    // address.
    const bool ready = QTest::qWaitFor([&] {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().value(0).toString().isEmpty();
    }, 20000);
    if (!ready && error)
        *error = QStringLiteral("the accessibility bus never came up");
    return ready;
}

QProcessEnvironment AccessibilityBus::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    base.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    return base;
}

AtspiWalk AccessibilityBus::walk(qint64 pid, const QStringList& press, int timeoutS) const
{
    AtspiWalk result;
    QProcess walker;
    walker.setProcessEnvironment(environment(m_x ? m_x->environment() : QProcessEnvironment::systemEnvironment()));
    walker.setChildProcessModifier(dieWithParent);
    QStringList args{walkerScript(), QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--timeout"),
                     QString::number(timeoutS)};
    for (const QString& p : press)
        args << QStringLiteral("--press") << p;
    walker.start(kPython, args);
    // The wait allows timeoutS once, plus once per press, plus 60 s. For example, 10 s and two
    // presses give 1000 × (10 × 3 + 60) = 90000 ms.
    if (!walker.waitForFinished(1000 * (timeoutS * (1 + int(press.size())) + 60))) {
        walker.kill();
        walker.waitForFinished();
        result.error = QStringLiteral("the walk did not end");
        return result;
    }
    const QByteArray out = walker.readAllStandardOutput();
    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    // Output that is not a JSON object parses to an empty object, and the error then carries both
    // stdout and stderr.
    if (doc.isEmpty()) {
        result.error = QStringLiteral("no answer from the walk: ") + QString::fromLocal8Bit(out + walker.readAllStandardError());
        return result;
    }
    // The script's own error text, empty when it reported none.
    result.error = doc.value(QStringLiteral("error")).toString();
    for (const auto& w : doc.value(QStringLiteral("windows")).toArray())
        result.windows << w.toString();
    result.problems = doc.value(QStringLiteral("problems")).toArray();
    result.inventory = doc.value(QStringLiteral("inventory")).toArray();
    return result;
}
