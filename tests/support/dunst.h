#pragma once

// A real notification server for tests: Debian's dunst on an X server of the
// test's own and a private session bus, asked through dunstctl what it was
// given. Skips (unavailableReason) where dunst, dunstctl or dbus-send are missing.
//
//     XServer x;  PrivateBus bus;  Dunst dunst;
//     QVERIFY(x.start({}, &e) && bus.start(&e) && dunst.start(x, bus, &e));
//     ... DBusNotifier n(bus.connection(), ...) ...
//     dunst.closeAll();  dunst.history()

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

class PrivateBus;
class XServer;

class Dunst
{
public:
    struct Entry
    {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QString urgency;  // "LOW", "NORMAL", "CRITICAL"
        QString category;
        QString iconPath;
    };

    Dunst() = default;
    ~Dunst();
    Dunst(const Dunst&) = delete;
    Dunst& operator=(const Dunst&) = delete;

    static QString unavailableReason();

    // Starts dunst with a configuration of its own and waits until it owns
    // org.freedesktop.Notifications on `bus`.
    bool start(const XServer& x, const PrivateBus& bus, QString* error = nullptr);
    void stop();

    // dunstctl on this bus; its standard output, nothing when it failed.
    std::optional<QByteArray> ctl(const QStringList& args, QString* error = nullptr) const;
    int displayedCount() const;
    // Moves what is shown into the history.
    bool closeAll() const;
    // Newest first, as dunstctl lists it.
    QList<Entry> history(QString* error = nullptr) const;
    // The default action of the newest notice shown.
    bool invokeAction() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QProcessEnvironment m_env;
};
