#pragma once

// An X server of the test's own (Xvfb) on the first free display, optionally
// with a window manager, and a small X client for tests that need real
// top-level windows. Needs Xvfb (and the window manager named); tests skip
// when unavailableReason() says why not.
//
//     XServer x;
//     QString error;
//     if (!x.start({QStringLiteral("openbox")}, &error)) QFAIL(...);
//     QProcess p;
//     x.prepareChild(p);          // DISPLAY, no Wayland, Qt on xcb, dies with the test
//     p.start(...);
//
// Every process the rig starts is killed when the test process dies, however
// it dies; the destructor stops them in order (window manager, then server).

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

struct XServerOptions
{
    // Started on the display once the server runs; it counts as ready when it
    // has announced itself the EWMH way (_NET_SUPPORTING_WM_CHECK). Empty: no
    // window manager.
    QString windowManager;
    QStringList windowManagerArgs;
    QString screen = QStringLiteral("1280x1024x24");
    int readyTimeoutMs = 20000;
};

class XServer
{
public:
    using Options = XServerOptions;

    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Why the server (or the window manager of `options`) cannot be started
    // here; empty when it can.
    static QString unavailableReason(const Options& options = {});

    // Starts Xvfb and waits until it accepts clients, then the window manager
    // and waits until it manages the screen.
    bool start(const Options& options = {}, QString* error = nullptr);
    void stop();
    bool isRunning() const;

    // ":N"
    const QString& display() const { return m_display; }
    // Process ids, for figures of their own; 0 when not running.
    qint64 serverPid() const { return m_server.processId(); }
    qint64 windowManagerPid() const { return m_windowManager.processId(); }
    // `base` with DISPLAY set to this server, WAYLAND_DISPLAY removed and Qt on xcb.
    QProcessEnvironment environment(
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // Environment of environment() and death with the test, for a child on this display.
    void prepareChild(QProcess& process) const;

private:
    bool waitForWindowManager(int timeoutMs, QString* error);

    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
};

// A client of the test's own on an X server: real top-level windows with
// titles, and their properties read back independently of the tool's code.
class XTestClient
{
public:
    enum class TitleProperties { Both, WmNameOnly };

    explicit XTestClient(const QString& display);
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool isConnected() const;
    // Whether an EWMH window manager runs on the display.
    bool hasWindowManager();

    // A mapped top-level titled `title`: _NET_WM_NAME in UTF-8 and WM_NAME in
    // Latin-1 (Both), or only WM_NAME (WmNameOnly). Returns once the window is
    // mapped (and managed, with a window manager); 0 on failure.
    std::uint32_t createWindow(const QString& title, TitleProperties properties = TitleProperties::Both);
    void destroyWindow(std::uint32_t window);
    // Brings the window to the front: asks the window manager and waits until
    // the root's _NET_ACTIVE_WINDOW names it; without one, gives it the input focus.
    bool activate(std::uint32_t window, int timeoutMs = 10000);

    // A property's bytes as stored (8-bit formats), and its type's name.
    QByteArray property(std::uint32_t window, const char* name, QByteArray* typeName = nullptr);
    // The two title properties decoded: _NET_WM_NAME as UTF-8, WM_NAME by its type.
    QString netWmName(std::uint32_t window);
    QString wmName(std::uint32_t window);

    std::uint32_t atom(const char* name);

private:
    xcb_connection_t* m_conn = nullptr;
    std::uint32_t m_root = 0;
};
