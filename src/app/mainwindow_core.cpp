// Kept apart from the window itself, so the window links without the engine.

#include "app/appcore.h"
#include "app/mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>

void MainWindow::attachCore(AppCore& core)
{
    connect(cmdExit, &QPushButton::clicked, &core, &AppCore::cmdExitClicked);
    connect(cmdTest, &QPushButton::clicked, &core, &AppCore::cmdTestClicked);
    connect(mnBarExit, &QAction::triggered, &core, &AppCore::mnBarExitClicked);
    connect(this, &MainWindow::closeBoxClicked, &core, [&core] {
        core.shutDown();
        // Queued: quitting closes the windows, and this runs inside a close.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    setTrayFiguresSource([&core] {
        TrayFigures f;
        f.conVol = core.meter().conVol;
        f.preisMB = core.settings().preisMB();
        f.conMBCharged = core.meter().conMBCharged;
        f.dayVol = core.dayTotals().Vol;
        f.dayCosts = core.dayTotals().Costs;
        f.conCosts = core.meter().conCosts;
        return f;
    });
}
