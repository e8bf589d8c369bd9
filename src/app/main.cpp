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
    // The name the desktop shows for the program where it names no window:
    // a D-Bus tray item takes its title from it. A display name would not do,
    // as Qt would append it to every window's title.
    QApplication::setApplicationName(QStringLiteral("Pegelwart"));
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
