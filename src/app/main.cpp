#include "app/germanlocale.h"
#include "app/program.h"
#include "app/programicon.h"
#include "common/version.h"
#include "report/reportcommand.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Options for scripts and panels run without a display, before any window exists.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (isReportRun(arguments))
        return runReport(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pegelwart"));
    QApplication::setApplicationVersion(programVersion());
    // Lets the desktop (and Wayland) match the window to the installed launcher.
    QGuiApplication::setDesktopFileName(QStringLiteral("pegelwart"));
    // Sent to the tray the window is hidden; only an explicit exit ends the tool.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    useGermanInterface(app);

    Program program;
    if (!program.startUp(QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))))
        return 0;
    return QApplication::exec();
}
