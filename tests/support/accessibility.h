#pragma once

// The accessibility bus of a desktop session on a private session bus: the
// at-spi bus launcher (with its registry) started on a PrivateBus, and a
// reader that walks a program's windows through it the way a screen reader
// does (atspi_walk.py beside this file).
//
//     PrivateBus bus;            QVERIFY2(bus.start(&error), ...);
//     AccessibilityBus a11y(bus); QVERIFY2(a11y.start(x, &error), ...);
//     a11y.prepareChild(program);            // the program shows itself on the bus
//     const AtspiWalk walk = a11y.walk(pid, {"Pegelwart/Optionen"});
//     walk.problems                          // unnamed controls, cut texts, overlaps
//
// Needs at-spi2-core, python3-gi and gir1.2-atspi-2.0; unavailableReason() says what is missing.

#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class PrivateBus;
class XServer;

struct AtspiWalk
{
    QString error;          // the walk could not be done
    QStringList windows;    // the names of the windows it read
    QJsonArray problems;    // one object each
    QJsonArray inventory;   // every object read: window, path, role, name, extents
};

class AccessibilityBus
{
public:
    explicit AccessibilityBus(const PrivateBus& bus);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    static QString unavailableReason();

    // Starts the launcher for the display of `x` and waits until it serves the bus.
    bool start(const XServer& x, QString* error = nullptr);

    // For the program: the session bus, and Qt's bridge switched on.
    QProcessEnvironment environment(QProcessEnvironment base) const;
    // Presses the buttons named "window/button" in order, then reads every shown window.
    AtspiWalk walk(qint64 pid, const QStringList& press = {}, int timeoutS = 30) const;

private:
    const PrivateBus& m_bus;
    const XServer* m_x = nullptr;
    QProcess m_launcher;
};
