#pragma once

// A private D-Bus bus (its own dbus-daemon) and a scripted stand-in for
// systemd-timedated on it: the program pw_faketimedate1 owns
// org.freedesktop.timedate1, answers the NTP property as scripted, refuses
// the first SetTime calls as scripted, and reports every SetTime call.
//
//     PrivateBus bus;
//     QVERIFY2(bus.start(&error), qPrintable(error));
//     FakeTimedate1 timedated;
//     QVERIFY2(timedated.start(bus, {.ntp = false, .refusals = 1}, &error), qPrintable(error));
//     ... TimedatedClockSetter setter(bus.connection()); ...
//     timedated.calls()

#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Starts dbus-daemon with a configuration of its own, listening in a
    // temporary folder, and connects to it.
    bool start(QString* error = nullptr);
    void stop();

    QString address() const { return m_address; }
    QDBusConnection connection() const { return QDBusConnection(m_connectionName); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
};

class FakeTimedate1
{
public:
    struct Script
    {
        bool ntp = false; // the NTP property; SetTime then fails as timedated's does
        int refusals = 0; // SetTime calls refused (access denied) before one succeeds
        bool synchronised = false; // NTPSynchronized at the start
        int authDelayMs = 0; // each SetTime waits this long, as for the user's answer to polkit
    };
    struct SetTimeCall
    {
        qint64 usecUtc = 0;
        bool relative = false;
        bool interactive = false;
        bool interactiveFlag = false; // the message allowed interactive authorisation
        bool accepted = false;
        qint64 appliedUsec = 0; // the time it would set, read after the authorisation wait
    };

    FakeTimedate1() = default;
    ~FakeTimedate1();
    FakeTimedate1(const FakeTimedate1&) = delete;
    FakeTimedate1& operator=(const FakeTimedate1&) = delete;

    // Runs the service on `bus` and waits until it owns its name.
    bool start(const PrivateBus& bus, Script script, QString* error = nullptr);
    void stop();

    // Every SetTime call so far, in order.
    QList<SetTimeCall> calls();
    // NTPSynchronized turns true.
    void setSynchronised();

    // The program, next to the test programs.
    static QString programPath();

private:
    QProcess m_process;
    QByteArray m_pending;
    QList<SetTimeCall> m_calls;
};
