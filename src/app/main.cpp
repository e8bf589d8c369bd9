#include "app/appcore.h"
#include "app/germanlocale.h"
#include "app/mainwindow.h"
#include "app/programicon.h"
#include "app/qtmessageboxes.h"
#include "app/trayicon.h"
#include "common/clock.h"
#include "metering/netlinkiftablesource.h"
#include "settings/memoryoptions.h"

#include <QApplication>
#include <QSessionManager>


int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pegelwart"));
    QApplication::setApplicationVersion(QStringLiteral("0.87"));
    // Sent to the tray the window is hidden; only an explicit exit ends the tool.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    useGermanInterface(app);

    SystemClock clock;
    QtMessageBoxes boxes;
    NetlinkIfTableSource ifSource;
    QtTrayHost tray;
    MemoryOptions options;
    MainWindow frmMain(options, tray);
    AppCore core(AppPaths::fromEnvironment(), {clock, boxes, ifSource, frmMain, options});
    options.attachSettings(core.settings());
    options.setReaction(Switch::TimeSync, [&core](bool checked) { core.timeSyncSwitched(checked); });
    frmMain.attachCore(core);

    // Queued: a shut-down asked for before the event loop runs still ends the process.
    QObject::connect(&core, &AppCore::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &core, &AppCore::shutDown);
    // A logout records the running connection as an exit does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &core,
                     [&core](QSessionManager&) { core.shutDown(); });

    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!core.startUp(args.join(QLatin1Char(' '))))
        return 0;
    if (!frmMain.inTray())
        frmMain.show();
    return QApplication::exec();
}
