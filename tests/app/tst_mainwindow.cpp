/*
 * Checks the main window's widgets, figure display and tray behaviour against a fake tray host
 * instead of a real notification area. Each test builds its own Fixture: HideToTray starts off and
 * the settings are handed to the window in the constructor, while hideToTray changes that same
 * Settings object later and the tray tests expect the window to act on the change. Widgets are
 * found by object name, so renaming one breaks these checks. Tray tests set FakeTrayHost's
 * available flag, send userEvent, and read back visible, toolTip and icon.
 */
#include "app/mainwindow.h"
#include "support/faketrayhost.h"
#include "settings/settings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// As before the load: HideToTray off.
Settings startingSettings()
{
    Settings s;
    s.set(Key::HideToTray, QStringLiteral("0"));
    return s;
}

// Members are built in declaration order: settings and tray must exist before w, which is given
// the tray host; reordering them would hand the window a host that is not yet constructed.
struct Fixture
{
    Settings settings = startingSettings();
    FakeTrayHost tray;
    MainWindow w{tray};

    Fixture() { w.showSettings(settings); }
    void hideToTray(bool on) { settings.set(Key::HideToTray, on ? QStringLiteral("1") : QStringLiteral("0")); }

    // findChild returns null for an unknown name; most callers dereference the result at once.
    template <typename T> T* child(const char* name) const
    {
        return w.findChild<T*>(QString::fromLatin1(name));
    }
};

// Fixed colours of the layout: Cyan grounds the three block headings, Pale the value rows, Peach
// the cost rows and the free-volume caption.
const QColor Black(0, 0, 0);
const QColor Cyan(0xC0, 0xFF, 0xFF);
const QColor Pale(0xFF, 0xFF, 0xC0);
const QColor Peach(0xFF, 0xE0, 0xC0);

// Wraps figures for showFigures; an empty tool tip unless one is given.
TickFigures withToolTip(const DisplayFigures& figures, const QString& toolTip = QString())
{
    TickFigures t;
    t.display = figures;
    t.toolTip = toolTip;
    return t;
}

// The values every figure test compares against; freiVolLight is Yellow so a test asking for
// another light sees a change.
DisplayFigures sampleFigures()
{
    DisplayFigures f;
    f.lblEmpfangen = QStringLiteral("1,5 kB ");
    f.lblGesendet = QStringLiteral("2,0 kB ");
    f.lblTotal = QStringLiteral("3,5 kB ");
    f.lblCosts = QStringLiteral("0,00  € ");
    f.lblEmpfangenAMon = QStringLiteral("10,00 MB ");
    f.lblGesendetAMon = QStringLiteral("11,00 MB ");
    f.lblTotalAMon = QStringLiteral("21,00 MB ");
    f.lblCostsAMon = QStringLiteral("9,95 € ");
    f.lblEmpfangenHeute = QStringLiteral("1,00 MB ");
    f.lblGesendetHeute = QStringLiteral("2,00 MB ");
    f.lblTotalHeute = QStringLiteral("3,00 MB ");
    f.lblCostsHeute = QStringLiteral("0,30 € ");
    f.lblDauer = QStringLiteral("1 min");
    f.lblFreiVol = QStringLiteral("  400,00 MB ");
    f.freiVolLight = DisplayFigures::Light::Yellow;
    return f;
}

} // namespace

class TstMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void buttons_data();
    void buttons();
    void window();
    void showFigures_data();
    void showFigures();
    void freiVolSizedToItsText();
    void wideFigureShrinksNeverCut();
    void trayClickAfterTaskbarRoundTrip();
    void testButtonAndTimeSync();
    void goToTray_data();
    void goToTray();
    void minimiseGoesToTrayOnlyWhileNotInTray();
    void trayToolTipAndRestore();
    void trayMenu();
    void activationFocusesOk();
};

void TstMainWindow::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("fore");
    QTest::addColumn<QColor>("back"); // invalid: not fixed by the layout
    QTest::addColumn<int>("align");   // 0: not fixed by the layout
    QTest::addColumn<int>("width");   // 0: not fixed by the layout

    // The label's name doubles as the data row tag.
    const auto row = [](const QString& name, const char* frame, const QString& caption, const char* family,
                        double size, bool bold, QColor fore, QColor back, int align, int width) {
        QTest::newRow(name.toLatin1().constData())
            << name << QString::fromLatin1(frame) << caption << QString::fromLatin1(family) << size << bold
            << fore << back << align << width;
    };
    row(QStringLiteral("lblPegelwart"), "fraTop", QStringLiteral("Pegelwart v0.87   "), "Times New Roman",
        26.25, true, Black, QColor(0xDF, 0xDF, 0xDF), Qt::AlignRight, 0);
    row(QStringLiteral("lblTimeSync"), "fraTop", QStringLiteral("TIMESYNC"), "Arial", 6, false, Black,
        QColor(0xFF, 0, 0), 0, 0);
    row(QStringLiteral("lblDauer"), "fraTop", QString(), "Lucida Console", 6, false, QColor(0xFF, 0xFF, 0xFF),
        QColor(0x80, 0x80, 0x80), Qt::AlignRight, 0);
    row(QStringLiteral("lblAktuell"), "fraMain", QStringLiteral("Aktuelle Verbindung :"), "Arial", 14.25,
        false, Black, Cyan, Qt::AlignHCenter, 0);
    row(QStringLiteral("lblAMon"), "fraMain", QStringLiteral("Abrechnungsmonat :"), "Arial", 14.25, false,
        Black, Cyan, Qt::AlignHCenter, 0);
    row(QStringLiteral("lblHeute"), "fraMain", QStringLiteral("Volumen heute :"), "Arial", 14.25, false,
        Black, Cyan, Qt::AlignHCenter, 0);

    // 1515 and 1455 twips
    const char* captions[4] = {" Empfangen :", " Gesendet    :", " TOTAL        :", " Kosten       :"};
    const char* values[4] = {"lblEmpfangen", "lblGesendet", "lblTotal", "lblCosts"};
    // Three blocks times four rows give 12 value labels and 12 captions, the captions named with a
    // trailing underscore; for block AMon and r = 3 this yields lblCostsAMon_ with " Kosten
    // :" bold on Peach, width 101, and lblCostsAMon right-aligned, width 97.
    for (const char* block : {"", "AMon", "Heute"}) {
        for (int r = 0; r < 4; ++r) {
            const bool costs = r == 3;
            const QString name = QString::fromLatin1(values[r]) + QString::fromLatin1(block);
            row(name + QLatin1Char('_'), "fraMain", QString::fromLatin1(captions[r]), "Arial", 11.25, costs,
                Black, costs ? Peach : Pale, 0, 101);
            row(name, "fraMain", QString(), "Arial", 11.25, costs, Black, costs ? Peach : Pale,
                Qt::AlignRight, 97);
        }
    }
    row(QStringLiteral("lblFreiVol_"), "fraMain", QStringLiteral(" Restliches Freivolumen :"), "Arial", 8.25,
        false, Black, Peach, 0, 0);
    // No ground colour is fixed here: showFigures colours lblFreiVol by its light, checked in
    // showFigures.
    row(QStringLiteral("lblFreiVol"), "fraMain", QString(), "Arial", 8.25, false, Black, QColor(),
        Qt::AlignRight, 0);
}

void TstMainWindow::labels()
{
    QFETCH(QString, name);
    QFETCH(QString, frame);
    QFETCH(QString, caption);
    QFETCH(QString, family);
    QFETCH(double, pointSize);
    QFETCH(bool, bold);
    QFETCH(QColor, fore);
    QFETCH(QColor, back);
    QFETCH(int, align);
    QFETCH(int, width);

    Fixture f;
    // Looked up anywhere below the window; the parent check next pins which frame holds it.
    const auto* label = f.w.findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->parent()->objectName(), frame);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->font().family(), family);
    QCOMPARE(label->font().pointSizeF(), pointSize);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->palette().color(QPalette::WindowText), fore);
    // A palette colour only shows when autoFillBackground is set, so both are checked together.
    if (back.isValid()) {
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->palette().color(QPalette::Window), back);
    }
    // Only the horizontal part is compared, so a vertical alignment may be added freely.
    if (align != 0)
        QCOMPARE(int(label->alignment() & Qt::AlignHorizontal_Mask), align);
    if (width != 0)
        QCOMPARE(label->width(), width);
    // Nothing sticks out of its frame.
    QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
}

void TstMainWindow::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("shown");
    QTest::newRow("cmdAbout") << "cmdAbout"
                              << "About" << true;
    QTest::newRow("cmdOptions") << "cmdOptions"
                                << "Optionen" << true;
    QTest::newRow("cmdShowConData") << "cmdShowConData"
                                    << "Verbindungen" << true;
    // The test button starts hidden; testButtonAndTimeSync switches it on and off.
    QTest::newRow("cmdTest") << "cmdTest"
                             << "TEST !" << false;
    QTest::newRow("cmdExit") << "cmdExit"
                             << "Exit" << true;
    QTest::newRow("cmdTray") << "cmdTray"
                             << "OK" << true;
}

void TstMainWindow::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, shown);

    Fixture f;
    const auto* button = f.w.findChild<QPushButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->parent()->objectName(), QStringLiteral("fraButtons"));
    // The caption's words, one letter marked as the mnemonic.
    QCOMPARE(QString(button->text()).remove(QLatin1Char('&')), caption);
    // Exactly one ampersand, so each caption has one mnemonic and no literal ampersand.
    QCOMPARE(button->text().count(QLatin1Char('&')), 1);
    // isVisibleTo asks relative to the window, so the answer holds without the window being shown.
    QCOMPARE(button->isVisibleTo(&f.w), shown);
    // Only OK is the default button, which is why Return in activationFocusesOk sends the window
    // away.
    QCOMPARE(button->isDefault(), name == QStringLiteral("cmdTray"));
    QVERIFY(button->parentWidget()->rect().contains(button->geometry()));
}

void TstMainWindow::window()
{
    Fixture f;
    QCOMPARE(f.w.objectName(), QStringLiteral("frmMain"));
    QCOMPARE(f.w.windowTitle(), QStringLiteral("Pegelwart"));
    QVERIFY(!f.w.windowIcon().isNull());
    // The meter is drawn at every size offered: its dark ground in a corner,
    // the highest bar red, nothing cut off or blank.
    const QIcon icon = f.w.windowIcon();
    // 16 by 16 must be among the offered sizes; every offered size is then drawn and checked.
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    for (const QSize& size : icon.availableSizes()) {
        const QImage image = icon.pixmap(size).toImage();
        QCOMPARE(image.size(), size);
        const int s = size.width();
        // A point near the top centre must be fully opaque: for 16 px that is (8, 1), for 32 px
        // (16, 2).
        QCOMPARE(image.pixelColor(s / 2, s / 20 + 1).alpha(), 255);
        // A point right of centre must be clearly red: for 16 px x = int(12.48) = 12 and y = 8.
        const QColor bar = image.pixelColor(int(s * 0.78), s / 2);
        QVERIFY2(bar.red() > 200 && bar.green() < 120, qPrintable(QStringLiteral("%1 px").arg(s)));
    }
    // Equal minimum and maximum fix the window at 425 by 288, matching the missing maximise
    // button.
    QCOMPARE(f.w.minimumSize(), QSize(425, 288));
    QCOMPARE(f.w.maximumSize(), QSize(425, 288));
    QVERIFY(!(f.w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(f.w.windowFlags() & Qt::WindowCloseButtonHint);
    const QPoint centre = f.w.screen()->availableGeometry().center();
    // Centred on the available screen area within 2 px summed over both axes, allowing for
    // rounding.
    QVERIFY((f.w.geometry().center() - centre).manhattanLength() <= 2);

    // The title frame and the main frame fill the window top to bottom.
    const auto* fraTop = f.child<QWidget>("fraTop");
    const auto* fraMain = f.child<QWidget>("fraMain");
    QCOMPARE(fraTop->geometry(), QRect(0, 0, 425, 49));
    // The banner's colour fills the title frame; the title lies right of the two small labels.
    QVERIFY(fraTop->autoFillBackground());
    QCOMPARE(fraTop->palette().color(QPalette::Window), QColor(0xDF, 0xDF, 0xDF));
    QVERIFY(f.child<QLabel>("lblPegelwart")->x() > f.child<QLabel>("lblDauer")->geometry().right());
    // right() is the last pixel, so 424 means the title ends flush with the 425 px wide frame.
    QCOMPARE(f.child<QLabel>("lblPegelwart")->geometry().right(), 424);
    // Starts at 49, directly below the 49 px title frame.
    QCOMPARE(fraMain->geometry(), QRect(0, 49, 425, 237));
    // "Verbindungen" and "OK" are the larger bottom row.
    const auto* cmdShowConData = f.child<QPushButton>("cmdShowConData");
    const auto* cmdTray = f.child<QPushButton>("cmdTray");
    const auto* cmdExit = f.child<QPushButton>("cmdExit");
    QCOMPARE(cmdShowConData->y(), cmdTray->y());
    QVERIFY(cmdTray->y() > cmdExit->y());
    QVERIFY(cmdTray->height() > cmdExit->height());
    QVERIFY(cmdTray->x() > cmdShowConData->x());
}

void TstMainWindow::showFigures_data()
{
    QTest::addColumn<int>("light");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("green") << int(DisplayFigures::Light::Green) << QColor(0, 0xFF, 0);
    QTest::newRow("yellow") << int(DisplayFigures::Light::Yellow) << QColor(0xFF, 0xFF, 0);
    QTest::newRow("red") << int(DisplayFigures::Light::Red) << QColor(0xFF, 0, 0);
}

void TstMainWindow::showFigures()
{
    QFETCH(int, light);
    QFETCH(QColor, colour);

    Fixture f;
    DisplayFigures figures = sampleFigures();
    // From another light first, so the colour has to change.
    figures.freiVolLight = DisplayFigures::Light(2 - light);
    f.w.showFigures(withToolTip(figures));
    figures.freiVolLight = DisplayFigures::Light(light);
    f.w.showFigures(withToolTip(figures));

    // The same texts as sampleFigures, kept byte for byte including the double space before the
    // euro sign: showFigures must copy the text unchanged.
    const std::pair<const char*, QString> expected[] = {{"lblEmpfangen", QStringLiteral("1,5 kB ")},
                                                        {"lblGesendet", QStringLiteral("2,0 kB ")},
                                                        {"lblTotal", QStringLiteral("3,5 kB ")},
                                                        {"lblCosts", QStringLiteral("0,00  € ")},
                                                        {"lblEmpfangenAMon", QStringLiteral("10,00 MB ")},
                                                        {"lblGesendetAMon", QStringLiteral("11,00 MB ")},
                                                        {"lblTotalAMon", QStringLiteral("21,00 MB ")},
                                                        {"lblCostsAMon", QStringLiteral("9,95 € ")},
                                                        {"lblEmpfangenHeute", QStringLiteral("1,00 MB ")},
                                                        {"lblGesendetHeute", QStringLiteral("2,00 MB ")},
                                                        {"lblTotalHeute", QStringLiteral("3,00 MB ")},
                                                        {"lblCostsHeute", QStringLiteral("0,30 € ")},
                                                        {"lblDauer", QStringLiteral("1 min")},
                                                        {"lblFreiVol", QStringLiteral("  400,00 MB ")}};
    for (const auto& [name, text] : expected)
        QCOMPARE(f.child<QLabel>(name)->text(), text);
    // Only the ground colour shows the light; the text of lblFreiVol stays as given.
    QCOMPARE(f.child<QLabel>("lblFreiVol")->palette().color(QPalette::Window), colour);
}

void TstMainWindow::freiVolSizedToItsText()
{
    Fixture f;
    auto* lblFreiVol = f.child<QLabel>("lblFreiVol");
    const auto* caption = f.child<QLabel>("lblFreiVol_");
    DisplayFigures figures = sampleFigures();
    f.w.showFigures(withToolTip(figures));
    const QRect small = lblFreiVol->geometry();
    figures.lblFreiVol = QStringLiteral("  123456,78 MB ");
    f.w.showFigures(withToolTip(figures));
    const QRect large = lblFreiVol->geometry();

    QVERIFY(large.width() > small.width());
    // The label grows leftwards only: its right edge stays at 416 whatever the text.
    QCOMPARE(small.right(), 416); // the row's right end
    QCOMPARE(large.right(), 416);
    QCOMPARE(large.y(), caption->y());
    QVERIFY(large.width() >= lblFreiVol->fontMetrics().horizontalAdvance(figures.lblFreiVol));
    // The caption ends where the figure begins, and stays whole.
    QCOMPARE(caption->geometry().right() + 1, large.x());
    QVERIFY(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->contentsRect().width());
}

// 10,541,648.4 kB is wider than the label: it is drawn whole in a smaller font.
void TstMainWindow::wideFigureShrinksNeverCut()
{
    Fixture f;
    auto* lblTotal = f.child<QLabel>("lblTotal");
    // Taken before any figure is shown, as the layout set it.
    const QFont laidOut = lblTotal->font();
    DisplayFigures figures = sampleFigures();
    figures.lblTotal = QStringLiteral("10541648,4 kB ");
    f.w.showFigures(withToolTip(figures));
    QCOMPARE(lblTotal->text(), figures.lblTotal);
    QVERIFY(lblTotal->fontMetrics().horizontalAdvance(figures.lblTotal) <= lblTotal->contentsRect().width());
    QVERIFY(lblTotal->font().pointSizeF() < laidOut.pointSizeF());
    QCOMPARE(lblTotal->font().family(), laidOut.family());
    // A figure that fits again gets the laid-out font back.
    f.w.showFigures(withToolTip(sampleFigures()));
    // The whole font is compared, size included, so the shrink must be undone completely.
    QCOMPARE(lblTotal->font(), laidOut);
}

// No tray host, OK minimises; restored from the taskbar; a tray host appears,
// OK sends the window there. A minimise check left queued by the platform
// must not send the window straight back after the one click that restores it.
void TstMainWindow::trayClickAfterTaskbarRoundTrip()
{
    Fixture f;
    f.hideToTray(true);
    f.tray.available = false;
    f.w.show();
    // With no tray host OK minimises to the taskbar.
    f.child<QPushButton>("cmdTray")->click();
    QVERIFY(f.w.isMinimized());
    f.w.showNormal();
    // Restoring from the taskbar keeps inTray set, as minimiseGoesToTrayOnlyWhileNotInTray also
    // shows.
    QVERIFY(f.w.inTray());
    f.tray.available = true;
    f.child<QPushButton>("cmdTray")->click();
    QVERIFY(f.tray.visible);
    QVERIFY(!f.w.isVisible());

    // The platform reports the hidden window minimised while the click restores it.
    f.w.setWindowState(Qt::WindowMinimized);
    f.tray.userEvent(TrayHost::Event::LeftClick);
    // Lets any queued minimise handling run before the window's state is checked.
    QCoreApplication::processEvents();
    QVERIFY(f.w.isVisible());
    QVERIFY(!f.w.isMinimized());
    QVERIFY(!f.tray.visible);
    QVERIFY(!f.w.inTray());

    // Sent to the tray again, and this time the window manager minimises the
    // window the click shows (the hint of the earlier minimise): it comes back
    // normal instead of going to the tray.
    f.child<QPushButton>("cmdTray")->click();
    QVERIFY(f.tray.visible);
    f.tray.userEvent(TrayHost::Event::LeftClick);
    f.w.setWindowState(Qt::WindowMinimized);
    // Two rounds, so both the state change and anything it queued in turn are handled before the
    // checks.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(f.w.isVisible());
    QVERIFY(!f.w.isMinimized());
    QVERIFY(!f.tray.visible);
    QVERIFY(!f.w.inTray());
}

void TstMainWindow::testButtonAndTimeSync()
{
    Fixture f;
    auto* cmdTest = f.child<QPushButton>("cmdTest");
    auto* lblTimeSync = f.child<QLabel>("lblTimeSync");
    f.w.setTestButtonVisible(true);
    f.w.setTimeSyncIndicatorVisible(true);
    QVERIFY(cmdTest->isVisibleTo(&f.w));
    QVERIFY(lblTimeSync->isVisibleTo(&f.w));
    f.w.setTestButtonVisible(false);
    f.w.setTimeSyncIndicatorVisible(false);
    QVERIFY(!cmdTest->isVisibleTo(&f.w));
    QVERIFY(!lblTimeSync->isVisibleTo(&f.w));
}

void TstMainWindow::goToTray_data()
{
    QTest::addColumn<bool>("hideToTray");
    QTest::addColumn<bool>("trayAvailable");
    QTest::addColumn<bool>("toTray");
    QTest::newRow("HideToTray on") << true << true << true;
    QTest::newRow("HideToTray off") << false << true << false;
    // Without a notification area the window goes to the taskbar instead, yet inTray is still set.
    QTest::newRow("HideToTray on, no notification area") << true << false << false;
    QTest::newRow("HideToTray off, no notification area") << false << false << false;
}

void TstMainWindow::goToTray()
{
    QFETCH(bool, hideToTray);
    QFETCH(bool, trayAvailable);
    QFETCH(bool, toTray);

    Fixture f;
    f.hideToTray(hideToTray);
    f.tray.available = trayAvailable;
    f.w.show();
    QVERIFY(!f.w.inTray());
    f.child<QPushButton>("cmdTray")->click();

    QVERIFY(f.w.inTray());
    QCOMPARE(f.tray.visible, toTray);
    if (toTray) {
        QVERIFY(!f.w.isVisible());
        QCOMPARE(f.tray.toolTip, QStringLiteral("Pegelwart"));
        QVERIFY(!f.tray.icon.isNull());
    } else {
        // Minimised to the taskbar: still reachable.
        QVERIFY(f.w.isVisible());
        QVERIFY(f.w.isMinimized());
    }
    // Afterwards no tray icon is left showing, in every data row.
    f.w.removeTrayIcon();
    QVERIFY(!f.tray.visible);
}

void TstMainWindow::minimiseGoesToTrayOnlyWhileNotInTray()
{
    Fixture f;
    f.hideToTray(true);
    f.w.show();
    f.w.showMinimized();
    QCoreApplication::processEvents();
    QVERIFY(f.w.inTray());
    QVERIFY(f.tray.visible);
    QVERIFY(!f.w.isVisible());

    // Sent to the taskbar and restored from there, the window keeps inTray: minimising then
    // leaves it in the taskbar even once HideToTray is on.
    Fixture g;
    g.w.show();
    g.w.showMinimized();
    QCoreApplication::processEvents();
    QVERIFY(g.w.inTray());
    QVERIFY(!g.tray.visible);
    g.w.showNormal();
    QVERIFY(g.w.inTray());
    g.hideToTray(true);
    g.w.showMinimized();
    // Though HideToTray is now on, inTray is still set from the taskbar trip, so this minimise
    // stays in the taskbar.
    QCoreApplication::processEvents();
    QVERIFY(!g.tray.visible);
    QVERIFY(g.w.isVisible());
}

void TstMainWindow::trayToolTipAndRestore()
{
    Fixture f;
    f.hideToTray(true);
    f.w.show();
    f.w.goToTray();
    // Before any figures arrive the tool tip is the plain title.
    QCOMPARE(f.tray.toolTip, QStringLiteral("Pegelwart")); // no tick has run yet

    const QString busy = QStringLiteral("Aktuell: 1,50 MB / 0,00 € - Heute : 21,50 MB / 0,30 € ");
    f.w.showFigures(withToolTip(sampleFigures(), busy));
    QCOMPARE(f.tray.toolTip, busy);

    // No hover reaches us; an event on the icon keeps the last figures up.
    f.tray.userEvent(TrayHost::Event::Other);
    QCOMPARE(f.tray.toolTip, busy);
    QVERIFY(f.tray.visible);
    QVERIFY(!f.w.isVisible());

    // A left click restores the window, shown normal, and hides the icon.
    f.tray.userEvent(TrayHost::Event::LeftClick);
    QVERIFY(f.w.isVisible());
    QVERIFY(!f.w.isMinimized());
    QVERIFY(!f.tray.visible);
    QVERIFY(!f.w.inTray());

    // Back in the tray the icon appears with the last figures.
    f.w.goToTray();
    QCOMPARE(f.tray.toolTip, busy);
}

void TstMainWindow::trayMenu()
{
    Fixture f;
    QVERIFY(f.tray.menu);
    QCOMPARE(f.tray.menu->objectName(), QStringLiteral("mnBar"));
    const QList<QAction*> items = f.tray.menu->actions();
    // Four entries, the separator counted.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0]->text(), QStringLiteral("Pegelwart &anzeigen"));
    QCOMPARE(items[1]->text(), QStringLiteral("&Prognose und Warnungen…"));
    QVERIFY(items[2]->isSeparator());
    QCOMPARE(items[3]->text(), QStringLiteral("Beenden"));
    QCOMPARE(items[3]->objectName(), QStringLiteral("mnBarExit"));

    // The window's own context menu and the tray's item ask for the window "Prognose".
    QSignalSpy prognose(&f.w, &MainWindow::mnPrognoseClicked);
    items[1]->trigger();
    // ActionsContextMenu makes the window's single action its right-click menu.
    QCOMPARE(f.w.contextMenuPolicy(), Qt::ActionsContextMenu);
    const QList<QAction*> own = f.w.actions();
    QCOMPARE(own.size(), 1);
    QCOMPARE(own[0]->text(), QStringLiteral("&Prognose und Warnungen…"));
    own[0]->trigger();
    // One signal from the tray entry and one from the window's own action.
    QCOMPARE(prognose.size(), 2);

    // A window sent away after a minimise comes back in its normal state.
    f.hideToTray(true);
    f.w.show();
    f.w.showMinimized();
    QCoreApplication::processEvents();
    QVERIFY(f.tray.visible);
    // The show entry restores the window from a minimise-to-tray in its normal state, not
    // minimised.
    items[0]->trigger();
    QVERIFY(f.w.isVisible());
    QVERIFY(!f.w.isMinimized());
    QVERIFY(!f.tray.visible);
    QVERIFY(!f.w.inTray());
}

void TstMainWindow::activationFocusesOk()
{
    Fixture f;
    f.hideToTray(true);
    f.w.show();
    f.w.activateWindow();
    // Focus is only defined once the window is really active, so the test waits for that first.
    QVERIFY(QTest::qWaitForWindowActive(&f.w));
    auto* cmdTray = f.child<QPushButton>("cmdTray");
    QCOMPARE(QApplication::focusWidget(), cmdTray);

    // Enter sends the window away.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(f.w.inTray());
    QVERIFY(!f.w.isVisible());
}

// QTEST_MAIN gives the widgets the application object they need.
QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
