// The overlay on a real X server (Xvfb): real top-level windows of a client of
// the test's own, their title properties read back by that client, with and
// without a window manager. Needs Xvfb and openbox; skips without them.

#include "support/xserver.h"
#include "titlebar/desktop/windowsystemfactory.h"
#include "titlebar/desktop/x11windowsystem.h"
#include "titlebar/titlebar.h"

#include <QTest>

namespace {

const QString kOverlay1 = QStringLiteral("1536,0 kB - 0,0123 € / 20480,5 kB - 1,25 €");
const QString kOverlay2 = QStringLiteral("1600,0 kB - 0,0200 € / 20544,5 kB - 1,26 €");
const QString kOverlay3 = QStringLiteral("1700,0 kB - 0,0300 € / 20644,5 kB - 1,27 €");

} // namespace

class TstTitlebarX11 : public QObject
{
    Q_OBJECT

private slots:
    void realWindows_data();
    void realWindows();
    void longMultiByteTitle();
    void noX11NoOverlay();
};

void TstTitlebarX11::realWindows_data()
{
    QTest::addColumn<QString>("windowManager");
    QTest::newRow("openbox: _NET_ACTIVE_WINDOW") << QStringLiteral("openbox");
    QTest::newRow("no window manager: the focus window") << QString();
}

void TstTitlebarX11::realWindows()
{
    QFETCH(QString, windowManager);
    XServer::Options options;
    options.windowManager = windowManager;
    const QString why = XServer::unavailableReason(options);
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    XServer x;
    QString error;
    QVERIFY2(x.start(options, &error), qPrintable(error));

    XTestClient client(x.display());
    QVERIFY(client.isConnected());
    QCOMPARE(client.hasWindowManager(), !windowManager.isEmpty());
    const QString editorTitle = QStringLiteral("Entwurf ä.txt - Editor");
    const std::uint32_t editor = client.createWindow(editorTitle);
    // A client of the old kind: WM_NAME only.
    const std::uint32_t term = client.createWindow(QStringLiteral("xterm"), XTestClient::TitleProperties::WmNameOnly);
    const std::uint32_t dialog = client.createWindow(Titlebar::untouchedTitle());
    QVERIFY(editor && term && dialog);

    X11WindowSystem ws(x.display().toLatin1());
    QVERIFY(ws.isConnected());
    Titlebar overlay(ws);
    // The titles are read back through another connection: after the server
    // has carried out the overlay's requests.
    auto show = [&](const QString& text) {
        overlay.ShowCostsInTitle(text);
        ws.sync();
    };
    auto bothTitles = [&](std::uint32_t w) { return QStringList{client.netWmName(w), client.wmName(w)}; };

    // Before: nothing changes without a call.
    QVERIFY(client.activate(editor));
    QCOMPARE(ws.foregroundWindow(), WindowHandle(editor));
    QCOMPARE(ws.windowTitle(editor), editorTitle);
    QCOMPARE(ws.windowTitle(term), QStringLiteral("xterm"));

    // During: the front window carries the figures in both properties.
    show(kOverlay1);
    const QString decorated = editorTitle + QStringLiteral(" - ") + kOverlay1;
    QCOMPARE(bothTitles(editor), QStringList({decorated, decorated}));
    QCOMPARE(client.wmName(term), QStringLiteral("xterm"));

    // Another window in front: the first gets its own title back.
    QVERIFY(client.activate(term));
    show(kOverlay2);
    QCOMPARE(bothTitles(editor), QStringList({editorTitle, editorTitle}));
    QByteArray type;
    client.property(editor, "WM_NAME", &type);
    QCOMPARE(type, QByteArray("STRING"));
    QCOMPARE(client.wmName(term), QStringLiteral("xterm - ") + kOverlay2);

    // The tool's own period dialog keeps its title.
    QVERIFY(client.activate(dialog));
    show(kOverlay3);
    QCOMPARE(client.wmName(term), QStringLiteral("xterm"));
    QCOMPARE(bothTitles(dialog), QStringList({Titlebar::untouchedTitle(), Titlebar::untouchedTitle()}));

    // A decorated window that goes before the next refresh: that refresh
    // carries on with the window in front.
    QVERIFY(client.activate(term));
    show(kOverlay1);
    QCOMPARE(client.wmName(term), QStringLiteral("xterm - ") + kOverlay1);
    QVERIFY(client.activate(editor));
    client.destroyWindow(term);
    show(kOverlay2);
    QVERIFY(ws.isConnected());
    QCOMPARE(bothTitles(editor), QStringList({editorTitle + QStringLiteral(" - ") + kOverlay2,
                                               editorTitle + QStringLiteral(" - ") + kOverlay2}));

    // After the shut-down: every title is the window's own, wherever the user works.
    QVERIFY(client.activate(dialog));
    overlay.RestoreTitle();
    ws.sync();
    QCOMPARE(bothTitles(editor), QStringList({editorTitle, editorTitle}));
    QCOMPARE(client.wmName(dialog), Titlebar::untouchedTitle());
}

void TstTitlebarX11::longMultiByteTitle()
{
    const QString why = XServer::unavailableReason();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    XServer x;
    QString error;
    QVERIFY2(x.start({}, &error), qPrintable(error));
    XTestClient client(x.display());

    // 1 + 400 * 3 bytes: more than one reading holds, and the reading ends
    // inside a euro sign.
    const QString euro(QChar(0x20AC));
    const QString title = QStringLiteral("a") + euro.repeated(400);
    const std::uint32_t w = client.createWindow(title);
    QVERIFY(w);
    QVERIFY(client.activate(w));

    X11WindowSystem ws(x.display().toLatin1());
    const QString read = ws.windowTitle(w);
    QVERIFY(read.size() >= WindowSystem::kTitleReadChars);
    QVERIFY(title.startsWith(read)); // whole characters only, no replacement character

    Titlebar overlay(ws);
    overlay.ShowCostsInTitle(kOverlay1);
    ws.sync();
    const QString own = QStringLiteral("a") + euro.repeated(253);
    QCOMPARE(client.netWmName(w), own + QStringLiteral(" - ") + kOverlay1);
    QCOMPARE(client.wmName(w), own + QStringLiteral(" - ") + kOverlay1);
    overlay.RestoreTitle();
    ws.sync();
    QCOMPARE(client.netWmName(w), own);
}

void TstTitlebarX11::noX11NoOverlay()
{
    // The tests run Qt offscreen, as on a desktop without X11.
    const auto ws = createWindowSystem();
    QVERIFY(dynamic_cast<NullWindowSystem*>(ws.get()));
    Titlebar overlay(*ws);
    overlay.ShowCostsInTitle(kOverlay1);
    QCOMPARE(overlay.titleWnd(), WindowHandle(0));
    overlay.RestoreTitle();
}

QTEST_MAIN(TstTitlebarX11)
#include "tst_titlebar_x11.moc"
