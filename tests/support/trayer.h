#pragma once

// A real notification area on the test's X server (trayer, an XEmbed system
// tray), which can be taken away and brought back while the program runs,
// and what the window manager says about a top-level.
//
//     Trayer tray(x);
//     QVERIFY2(tray.start(&error), qPrintable(error));
//     const quint32 icon = tray.waitForIcon("pegelwart");   // the program's icon, docked
//
// Needs trayer; unavailableReason() says when it is missing.

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <cstdint>

class XServer;
struct xcb_connection_t;

class Trayer
{
public:
    explicit Trayer(const XServer& x);
    ~Trayer();
    Trayer(const Trayer&) = delete;
    Trayer& operator=(const Trayer&) = delete;

    static QString unavailableReason();

    // Starts trayer and waits until it owns the tray selection of screen 0.
    bool start(QString* error = nullptr, int timeoutMs = 20000);
    // Ends it and waits until the selection has no owner any more.
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // A viewable window docked in the tray whose WM_CLASS instance is
    // `instance`; 0 when there is none (yet).
    std::uint32_t dockedIcon(const QByteArray& instance);
    std::uint32_t waitForIcon(const QByteArray& instance, int timeoutMs = 20000);

    // The WM_STATE of a top-level: 1 normal, 3 iconic (in the taskbar), 0
    // withdrawn or never managed (hidden).
    int wmState(std::uint32_t window);

private:
    std::uint32_t selectionOwner();

    const XServer& m_x;
    QProcess m_process;
    xcb_connection_t* m_conn = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_selection = 0;
};
