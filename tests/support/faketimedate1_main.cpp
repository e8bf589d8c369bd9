// pw_faketimedate1 [--ntp] [--synchronised] [--refuse N] [--auth-delay MS]:
// a scripted org.freedesktop.timedate1 on the session bus
// (DBUS_SESSION_BUS_ADDRESS). Prints "ready" once it owns the name, and one
// line per SetTime call before it replies: "SetTime <usec> <relative>
// <interactive> <interactive flag> <accepted> <usec it would set>". An
// authorisation delay holds each SetTime that long before it reads the clock,
// as timedated does while polkit asks the user. A line "sync" on standard
// input turns NTPSynchronized true.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include <unistd.h>

class Timedate1 : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
    Q_PROPERTY(bool NTP READ ntp)
    Q_PROPERTY(bool CanNTP READ canNtp)
    Q_PROPERTY(bool NTPSynchronized READ synchronised)

public:
    Timedate1(bool ntp, bool synchronised, int refusals, int authDelayMs)
        : m_ntp(ntp), m_synchronised(synchronised), m_refusals(refusals), m_authDelayMs(authDelayMs)
    {
    }

    bool ntp() const { return m_ntp; }
    bool canNtp() const { return true; }
    bool synchronised() const { return m_synchronised; }
    void setSynchronised() { m_synchronised = true; }

public slots:
    void SetTime(qlonglong usecUtc, bool relative, bool interactive)
    {
        const QDBusMessage call = message();
        setDelayedReply(true);
        if (m_authDelayMs <= 0) {
            answer(call, usecUtc, relative, interactive);
            return;
        }
        QTimer::singleShot(m_authDelayMs, this,
                           [this, call, usecUtc, relative, interactive] { answer(call, usecUtc, relative, interactive); });
    }

private:
    void answer(const QDBusMessage& call, qlonglong usecUtc, bool relative, bool interactive)
    {
        const bool accept = !m_ntp && m_refusals <= 0;
        // The clock to the microsecond, as the caller reads it: a clock cut to
        // milliseconds would set a time just before the one asked for.
        const qlonglong nowUsec = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
        const qlonglong applied = relative ? nowUsec + usecUtc : usecUtc;
        std::printf("SetTime %lld %d %d %d %d %lld\n", usecUtc, int(relative), int(interactive),
                    int(call.isInteractiveAuthorizationAllowed()), int(accept), applied);
        std::fflush(stdout);
        QDBusMessage reply;
        if (m_ntp) {
            reply = call.createErrorReply(QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"),
                                          QStringLiteral("Automatic time synchronization is enabled"));
        } else if (m_refusals > 0) {
            --m_refusals;
            reply = call.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Access denied"));
        } else {
            reply = call.createReply();
        }
        QDBusConnection::sessionBus().send(reply);
    }

    bool m_ntp;
    bool m_synchronised;
    int m_refusals;
    int m_authDelayMs;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool ntp = args.contains(QStringLiteral("--ntp"));
    const qsizetype r = args.indexOf(QStringLiteral("--refuse"));
    const int refusals = r >= 0 && r + 1 < args.size() ? args[r + 1].toInt() : 0;
    const qsizetype d = args.indexOf(QStringLiteral("--auth-delay"));
    const int authDelayMs = d >= 0 && d + 1 < args.size() ? args[d + 1].toInt() : 0;

    Timedate1 service(ntp, args.contains(QStringLiteral("--synchronised")), refusals, authDelayMs);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &service, [&] {
        char line[64];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
        if (n <= 0)
            input.setEnabled(false);
        else if (QByteArray(line, int(n)).contains("sync"))
            service.setSynchronised();
    });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/timedate1"), &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.freedesktop.timedate1"))) {
        std::fprintf(stderr, "pw_faketimedate1: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "faketimedate1_main.moc"
