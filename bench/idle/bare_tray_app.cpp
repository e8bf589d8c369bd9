// The yardstick for Pegelwart's idle cost: a bare Qt widgets program with a
// tray icon that rewrites four labels every 500 ms.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QLabel* labels[4];
    for (auto*& label : labels) {
        label = new QLabel(&window);
        layout->addWidget(label);
    }
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    window.show();

    int n = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        ++n;
        for (int i = 0; i < 4; ++i)
            labels[i]->setText(QString::number(n * (i + 1)));
    });
    timer.start(500);
    return app.exec();
}
