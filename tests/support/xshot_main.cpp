// pw_xshot FILE.png [X Y WIDTH HEIGHT]: saves a picture of the screen of
// $DISPLAY, or of that part of it, for before-and-after pictures of the
// windows in the tests' X servers.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_SCALE_FACTOR");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    QScreen* screen = QGuiApplication::primaryScreen();
    if ((args.size() != 2 && args.size() != 6) || !screen)
        return 2;
    const QPixmap shot = args.size() == 6
                             ? screen->grabWindow(0, args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt())
                             : screen->grabWindow(0);
    return shot.save(args.at(1)) ? 0 : 1;
}
