// The alert's own window of the real program, where the desktop has neither
// a notification server nor a tray: it comes up above the main window and
// stays above it while unread, even when the user brings the main window to
// the front. Xvfb with openbox; the stacking as the window manager keeps it
// (_NET_CLIENT_LIST_STACKING). Needs Xvfb, openbox, xdotool and xprop; skips
// without them.

#include "common/messageboxes.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/programprocess.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/xdotool.h"
#include "support/xserver.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

constexpr int kDeadlineMs = 20000;

} // namespace

class TstAlertWindow : public QObject
{
    Q_OBJECT

private slots:
    void aboveTheMainWindowUntilRead();

private:
    // The managed top-levels from bottom to top, as the window manager stacks them.
    QList<qulonglong> stacking() const;
    // Where `window` (a client window or a frame around it) stands in stacking(); -1: not there.
    int place(qulonglong window) const;

    std::unique_ptr<XServer> m_x;
};

QList<qulonglong> TstAlertWindow::stacking() const
{
    QProcess p;
    p.setProcessEnvironment(m_x->environment());
    p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<qulonglong> out;
    if (!p.waitForFinished(10000))
        return out;
    const QString text = QString::fromLatin1(p.readAllStandardOutput());
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = id.globalMatch(text); it.hasNext();)
        out << it.next().captured().toULongLong(nullptr, 16);
    return out;
}

int TstAlertWindow::place(qulonglong window) const
{
    return int(stacking().indexOf(window));
}

void TstAlertWindow::aboveTheMainWindowUntilRead()
{
    XServer::Options options;
    options.windowManager = QStringLiteral("openbox");
    for (const QString& why : {XServer::unavailableReason(options),
                               QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
                                   ? QStringLiteral("needs xdotool")
                                   : QString(),
                               QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()
                                   ? QStringLiteral("needs xprop")
                                   : QString()}) {
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    m_x = std::make_unique<XServer>();
    QString error;
    QVERIFY2(m_x->start(options, &error), qPrintable(error));

    TestEnv env;
    QFile::setPermissions(env.runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const AppPaths paths = AppPaths::fromEnvironment();
    // 10 MB free, 20 MB used today: the alert of 100 % fires at the first figures.
    Registry reg(paths.registryFolder());
    QVERIFY(reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
    for (const auto& [name, value] : {std::pair{"Titlebar", "0"}, std::pair{"FreiVol", "10"}})
        QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString::fromLatin1(name),
                                  RegValue::fromText(QString::fromLatin1(value))));
    {
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
        QVERIFY(!log.dbMissing());
        ConnectionRecord r;
        r.Datum = QDate::currentDate();
        r.Beginn = QTime(0, 0, 1);
        r.Ende = QTime(0, 0, 2);
        r.Dauer = 1;
        r.VolumenRX = 20 * 1024 * 1024;
        r.VolumenTX = 0;
        r.Volumen = r.VolumenRX;
        r.PreisMB = 0.0;
        r.Kosten = 0.0;
        r.Interface = QStringLiteral("eth0");
        QVERIFY(log.appendRow(r).ok());
        log.CloseLogDatabase();
    }

    ProgramProcess program(*m_x, QStringLiteral(PEGELWART_EXE), env.root() + QStringLiteral("/pegelwart.out"));
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    QVERIFY(program.start(extra));
    const XDoTool xdo(m_x->environment());
    qulonglong main = 0;
    qulonglong alert = 0;
    QVERIFY2(QTest::qWaitFor([&] { return (main = xdo.findWindow(QStringLiteral("^Pegelwart$"))) != 0; }, kDeadlineMs),
             qPrintable(program.output()));
    QVERIFY2(QTest::qWaitFor([&] {
                 return (alert = xdo.findWindow(QStringLiteral("^Pegelwart: Freivolumen aufgebraucht$"))) != 0;
             }, kDeadlineMs),
             qPrintable(program.output()));

    // Above the main window once both are up ...
    QVERIFY2(QTest::qWaitFor([&] { return place(main) >= 0 && place(alert) > place(main); }, kDeadlineMs),
             qPrintable(QStringLiteral("main %1 at %2, alert %3 at %4").arg(main).arg(place(main)).arg(alert).arg(place(alert))));
    // ... and still when the user brings the main window to the front.
    bool ok = false;
    xdo.run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(main)}, &ok);
    QVERIFY(ok);
    QVERIFY(QTest::qWaitFor([&] {
        const QByteArray active = xdo.run({QStringLiteral("getactivewindow")}).trimmed();
        return active.toULongLong() == main;
    }, kDeadlineMs));
    QVERIFY2(place(alert) > place(main),
             qPrintable(QStringLiteral("main at %1, alert at %2").arg(place(main)).arg(place(alert))));
    program.kill();
}

QTEST_GUILESS_MAIN(TstAlertWindow)
#include "tst_alertwindow.moc"
