// The controls of frmMain and their places. Places are in twips, the unit the
// window was drawn in; 15 twips make one pixel.

#include "app/mainwindow.h"
#include "common/desktop/readable.h"
#include "common/version.h"
#include "common/desktop/twips.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace {

// A label's font and colours in one value, which makeLabel turns into a QFont and a palette; the
// sizes are fractional points, applied with setPointSizeF.
struct Look
{
    const char* family;
    double pointSize;
    bool bold;
    QColor fore;
    QColor back;
    // Handed to QFont::setStyleHint; only DauerLook asks for Monospace, so a missing family falls
    // back to a fixed-width font there and to any font elsewhere.
    QFont::StyleHint hint = QFont::AnyStyle; // what to fall back on where the family is missing
};

const QColor Black(0x00, 0x00, 0x00);
const Look TitleLook{"Times New Roman", 26.25, true, Black, QColor(0xDF, 0xDF, 0xDF)};
const Look TimeSyncLook{"Arial", 6.0, false, Black, QColor(0xFF, 0x00, 0x00)};
const Look DauerLook{"Lucida Console", 6.0, false, QColor(0xFF, 0xFF, 0xFF), QColor(0x80, 0x80, 0x80),
                     QFont::Monospace};
const Look HeadingLook{"Arial", 14.25, false, Black, QColor(0xC0, 0xFF, 0xFF)};
const Look VolumeLook{"Arial", 11.25, false, Black, QColor(0xFF, 0xFF, 0xC0)};
const Look CostsLook{"Arial", 11.25, true, Black, QColor(0xFF, 0xE0, 0xC0)};
const Look FreiVolLook{"Arial", 8.25, false, Black, QColor(0xFF, 0xE0, 0xC0)};

// Builds a plain-text label, so a figure is never read as rich text. Auto-fill makes the palette's
// Window colour paint the label's own background; without it the parent's colour shows through.
// The given horizontal alignment always gets AlignVCenter added. place is in pixels, as twRect
// returns it.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, const Look& look,
                  Qt::Alignment align, const QRect& place)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font(QString::fromLatin1(look.family));
    font.setPointSizeF(look.pointSize);
    font.setBold(look.bold);
    font.setStyleHint(look.hint);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, look.fore);
    pal.setColor(QPalette::Window, look.back);
    label->setPalette(pal);
    label->setAutoFillBackground(true);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setGeometry(place);
    return label;
}

// A borderless frame that only groups and places its children; its geometry is relative to its
// parent.
QFrame* makeFrame(QWidget* parent, const QString& name, const QRect& place)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setGeometry(place);
    return frame;
}

// With autoDefault, a button with the focus takes Enter; cmdTray is made the window's default
// below.
QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption, const QRect& place)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(true);
    button->setGeometry(place);
    return button;
}

// Block columns and rows inside fraMain.
constexpr int LeftCol = 120;
// 120 + 2970 (the block width) + 195 twips of gap: the right blocks start 13 px after the left
// ones end.
constexpr int RightCol = 3285;
constexpr int CaptionWidth = 1515;
constexpr int ValueWidth = 1455;
// 1515 + 1455 = 2970 twips, 198 px: the caption and value side by side.
constexpr int BlockWidth = CaptionWidth + ValueWidth;
constexpr int TopBlock = 90;
constexpr int BottomBlock = 1950;
constexpr int HeadingHeight = 360;
// Row r of a block starts at block.top + 390 + r * 285; row 3 of the bottom block starts at 1950 +
// 390 + 855 = 3195 and ends at 3465, inside fraMain's 3555.
constexpr int RowTop = 390; // first row, below the heading
constexpr int RowPitch = 285;
// 15 twips less than RowPitch, so rows stand one pixel apart.
constexpr int RowHeight = 270;

} // namespace

// Builds the banner and the three blocks of figures and fills m_values with one entry per value
// label. The fonts stored there are taken before Readable::fitTexts runs at the end.
void MainWindow::buildLayout()
{
    // 6375 by 735 twips, 425 by 49 px, across the window's top.
    auto* fraTop = makeFrame(this, QStringLiteral("fraTop"), twRect(0, 0, 6375, 735));
    // The banner's colour fills the frame; the title takes the room right of the two small
    // labels at its left, so its text never runs under them.
    fraTop->setAutoFillBackground(true);
    QPalette banner = fraTop->palette();
    banner.setColor(QPalette::Window, TitleLook.back);
    fraTop->setPalette(banner);
    // Left edge 60 + 855 + 60 = 975 twips, width 6375 - 975 = 5400, so the title ends flush with
    // the frame's right edge; the trailing spaces keep the right-aligned text off that edge.
    makeLabel(fraTop, QStringLiteral("lblPegelwart"), QStringLiteral("Pegelwart v") + programVersion() + QStringLiteral("   "), TitleLook,
              Qt::AlignRight, twRect(60 + 855 + 60, 0, 6375 - 975, 735));
    // Both small labels are 855 by 195 twips (57 by 13 px) at x = 60; TIMESYNC sits at y = 135,
    // lblDauer below it at y = 375.
    lblTimeSync = makeLabel(fraTop, QStringLiteral("lblTimeSync"), QStringLiteral("TIMESYNC"), TimeSyncLook,
                            Qt::AlignHCenter, twRect(60, 135, 855, 195));
    lblTimeSync->hide(); // shown once the settings say the clock is to be set
    lblDauer = makeLabel(fraTop, QStringLiteral("lblDauer"), QString(), DauerLook, Qt::AlignRight,
                         twRect(60, 375, 855, 195));

    // Starts at y = 735, right where fraTop ends.
    auto* fraMain = makeFrame(this, QStringLiteral("fraMain"), twRect(0, 735, 6375, 3555));

    // suffix is appended to each row's name: "" for the current connection, "AMon" or "Heute",
    // giving names such as lblTotalAMon.
    struct Block
    {
        const char* heading;
        const char* title;
        const char* suffix;
        int left;
        int top;
    };
    // Top left, top right, bottom left; the bottom-right place is taken by fraButtons.
    const Block blocks[3] = {{"lblAktuell", "Aktuelle Verbindung :", "", LeftCol, TopBlock},
                             {"lblAMon", "Abrechnungsmonat :", "AMon", RightCol, TopBlock},
                             {"lblHeute", "Volumen heute :", "Heute", LeftCol, BottomBlock}};
    struct Row
    {
        const char* name;
        const char* caption;
        // Refers to the namespace-scope looks, which outlive this function.
        const Look& look;
    };
    const Row rows[4] = {{"lblEmpfangen", " Empfangen :", VolumeLook},
                         {"lblGesendet", " Gesendet    :", VolumeLook},
                         {"lblTotal", " TOTAL        :", VolumeLook},
                         {"lblCosts", " Kosten       :", CostsLook}};
    // The figures in the order of the blocks and rows above.
    QString DisplayFigures::*const figures[12] = {
        &DisplayFigures::lblEmpfangen,      &DisplayFigures::lblGesendet,
        &DisplayFigures::lblTotal,          &DisplayFigures::lblCosts,
        &DisplayFigures::lblEmpfangenAMon,  &DisplayFigures::lblGesendetAMon,
        &DisplayFigures::lblTotalAMon,      &DisplayFigures::lblCostsAMon,
        &DisplayFigures::lblEmpfangenHeute, &DisplayFigures::lblGesendetHeute,
        &DisplayFigures::lblTotalHeute,     &DisplayFigures::lblCostsHeute};

    // slot runs 0 to 11 through blocks and then rows, the order of figures, so figures[slot] pairs
    // each value label with its DisplayFigures member. Adding a row or a block means changing
    // figures, m_values' size and this loop together.
    int slot = 0;
    for (const Block& block : blocks) {
        makeLabel(fraMain, QString::fromLatin1(block.heading), QString::fromUtf8(block.title), HeadingLook,
                  Qt::AlignHCenter, twRect(block.left, block.top, BlockWidth, HeadingHeight));
        for (int r = 0; r < 4; ++r) {
            // "lblGesendet" + "AMon" gives "lblGesendetAMon"; its caption label gets a trailing
            // "_", "lblGesendetAMon_".
            const QString name = QString::fromLatin1(rows[r].name) + QString::fromLatin1(block.suffix);
            const int top = block.top + RowTop + r * RowPitch;
            makeLabel(fraMain, name + QLatin1Char('_'), QString::fromLatin1(rows[r].caption), rows[r].look,
                      Qt::AlignLeft, twRect(block.left, top, CaptionWidth, RowHeight));
            // Placed 1515 twips right of the caption and right-aligned, so every value ends at its
            // block's right edge.
            QLabel* value = makeLabel(fraMain, name, QString(), rows[r].look, Qt::AlignRight,
                                      twRect(block.left + CaptionWidth, top, ValueWidth, RowHeight));
            // The font as laid out, before fitTexts below may shrink it.
            m_values[slot] = {value, figures[slot], value->font()};
            ++slot;
        }
    }

    // The free volume left, under the billing period's rows; its value sits at the row's right end.
    const int freiVolTop = TopBlock + RowTop + 4 * RowPitch;
    // freiVolTop = 90 + 390 + 4 * 285 = 1620 twips, the slot after the billing block's fourth row,
    // ending at 1890, before the bottom block at 1950. The caption spans the full block width.
    lblFreiVol_ = makeLabel(fraMain, QStringLiteral("lblFreiVol_"), QStringLiteral(" Restliches Freivolumen :"),
                            FreiVolLook, Qt::AlignLeft, twRect(RightCol, freiVolTop, BlockWidth, RowHeight));
    // Kept as laid out, before fitTexts can change it.
    m_freiVolCaptionFont = lblFreiVol_->font();
    // The billing block's right edge, 3285 + 2970 = 6255 twips, in pixels.
    m_freiVolRight = tw(RightCol + BlockWidth);
    // Starts zero wide at that right edge; the rectangle is built in pixels, with tw converting
    // the top and height.
    lblFreiVol = makeLabel(fraMain, QStringLiteral("lblFreiVol"), QString(), FreiVolLook, Qt::AlignRight,
                           QRect(m_freiVolRight, tw(freiVolTop), 0, tw(RowHeight)));

    // Takes the bottom-right block: same left column and width as the billing block, same top as
    // the bottom block.
    auto* fraButtons =
        makeFrame(fraMain, QStringLiteral("fraButtons"), twRect(RightCol, BottomBlock, 2970, 1515));
    // Two columns of buttons, 1440 twips wide at x = 0 and x = 1530, with rows at y = 30, 480 and
    // 930; the bottom row is taller, 555 twips.
    auto* cmdAbout =
        makeButton(fraButtons, QStringLiteral("cmdAbout"), QStringLiteral("&About"), twRect(0, 30, 1440, 390));
    auto* cmdOptions = makeButton(fraButtons, QStringLiteral("cmdOptions"), QStringLiteral("&Optionen"),
                                  twRect(0, 480, 1440, 390));
    auto* cmdShowConData = makeButton(fraButtons, QStringLiteral("cmdShowConData"),
                                      QStringLiteral("&Verbindungen"), twRect(0, 930, 1440, 555));
    cmdTest = makeButton(fraButtons, QStringLiteral("cmdTest"), QStringLiteral("&TEST !"),
                         twRect(1530, 30, 1440, 390));
    // Hidden until setTestButtonVisible asks for it.
    cmdTest->hide();
    cmdExit = makeButton(fraButtons, QStringLiteral("cmdExit"), QStringLiteral("E&xit"),
                         twRect(1530, 480, 1440, 390));
    cmdTray =
        makeButton(fraButtons, QStringLiteral("cmdTray"), QStringLiteral("O&K"), twRect(1530, 930, 1440, 555));
    // Enter in the window presses O&K, which sends the window to the tray, unless another
    // auto-default button has the focus.
    cmdTray->setDefault(true);

    connect(cmdExit, &QPushButton::clicked, this, &MainWindow::cmdExitClicked);
    connect(cmdTest, &QPushButton::clicked, this, &MainWindow::cmdTestClicked);
    connect(cmdAbout, &QPushButton::clicked, this, &MainWindow::cmdAboutClicked);
    connect(cmdOptions, &QPushButton::clicked, this, &MainWindow::cmdOptionsClicked);
    connect(cmdShowConData, &QPushButton::clicked, this, &MainWindow::cmdShowConDataClicked);
    // No signal of its own: the button sends the window to the tray directly.
    connect(cmdTray, &QPushButton::clicked, this, &MainWindow::goToTray);

    // Drawn for Windows' fonts: a caption or button text wider than its place
    // takes the free room beside it, else a smaller font.
    Readable::fitTexts(this);
}

// The menu is parented to the window, so it goes with the window, and is handed to the tray with
// setMenu once all items are in.
void MainWindow::buildTrayMenu()
{
    mnBar = new QMenu(QStringLiteral("TrayIcon"), this);
    mnBar->setObjectName(QStringLiteral("mnBar"));
    mnBarShowWindow = mnBar->addAction(QStringLiteral("Pegelwart &anzeigen"));
    mnBarShowWindow->setObjectName(QStringLiteral("mnBarShowWindow"));
    QAction* prognose = mnBar->addAction(QStringLiteral("&Prognose und Warnungen…"));
    prognose->setObjectName(QStringLiteral("mnBarPrognose"));
    connect(prognose, &QAction::triggered, this, &MainWindow::mnPrognoseClicked);
    // addSeparator returns an action, which gets a name like the others.
    mnBar->addSeparator()->setObjectName(QStringLiteral("mnEmpty"));
    mnBarExit = mnBar->addAction(QStringLiteral("Beenden"));
    mnBarExit->setObjectName(QStringLiteral("mnBarExit"));
    // "anzeigen" brings the window back out of the tray.
    connect(mnBarShowWindow, &QAction::triggered, this, &MainWindow::restoreFromTray);
    connect(mnBarExit, &QAction::triggered, this, &MainWindow::mnBarExitClicked);
    m_tray.setMenu(mnBar);

    // The same item in the window's own context menu, for runs without a tray.
    auto* prognoseHere = new QAction(QStringLiteral("&Prognose und Warnungen…"), this);
    // With ActionsContextMenu, a right click on the window lists the window's actions, among them
    // this one.
    prognoseHere->setObjectName(QStringLiteral("mnPrognose"));
    addAction(prognoseHere);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(prognoseHere, &QAction::triggered, this, &MainWindow::mnPrognoseClicked);
}
