// pw_faketimedate1 [--ntp] [--refuse N]: a scripted org.freedesktop.timedate1
// on the session bus (DBUS_SESSION_BUS_ADDRESS). Prints "ready" once it owns
// the name, and one line per SetTime call before it replies:
// "SetTime <usec> <relative> <interactive> <interactive flag> <accepted>".

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>

#include <cstdio>

class Timedate1 : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
    Q_PROPERTY(bool NTP READ ntp)
    Q_PROPERTY(bool CanNTP READ canNtp)

public:
    Timedate1(bool ntp, int refusals) : m_ntp(ntp), m_refusals(refusals) {}

    bool ntp() const { return m_ntp; }
    bool canNtp() const { return true; }

public slots:
    void SetTime(qlonglong usecUtc, bool relative, bool interactive)
    {
        const bool accept = !m_ntp && m_refusals <= 0;
        std::printf("SetTime %lld %d %d %d %d\n", usecUtc, int(relative), int(interactive),
                    int(message().isInteractiveAuthorizationAllowed()), int(accept));
        std::fflush(stdout);
        if (m_ntp) {
            sendErrorReply(QStringLiteral("org.freedesktop.timedate1.AutomaticTimeSyncEnabled"),
                           QStringLiteral("Automatic time synchronization is enabled"));
        } else if (m_refusals > 0) {
            --m_refusals;
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Access denied"));
        }
    }

private:
    bool m_ntp;
    int m_refusals;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool ntp = args.contains(QStringLiteral("--ntp"));
    const qsizetype r = args.indexOf(QStringLiteral("--refuse"));
    const int refusals = r >= 0 && r + 1 < args.size() ? args[r + 1].toInt() : 0;

    Timedate1 service(ntp, refusals);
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
