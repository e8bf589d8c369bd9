// The controls of frmConData and their places, and how they follow the
// window's size. Places are in twips, the unit the window was drawn in.

#include "common/desktop/readable.h"
#include "common/desktop/twips.h"
#include "viewer/desktop/condatawindow.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>

void ConDataWindow::buildControls()
{
    lblVerbindungen = new QLabel(QStringLiteral("Verbindungen :"), this);
    lblVerbindungen->setObjectName(QStringLiteral("lblVerbindungen"));
    lblVerbindungen->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblVerbindungen->setGeometry(twRect(960, 180, 1095, 255));
    Readable::fit(lblVerbindungen);

    lblZeitraum = new QLabel(this);
    lblZeitraum->setObjectName(QStringLiteral("lblZeitraum"));
    lblZeitraum->setTextFormat(Qt::PlainText);
    lblZeitraum->move(tw(2100), tw(180));

    lblZeitraum_ = new QLabel(QStringLiteral("Zeitraum :"), this);
    lblZeitraum_->setObjectName(QStringLiteral("lblZeitraum_"));
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setPointSizeF(9.75);
    bold.setBold(true);
    bold.setStyleHint(QFont::SansSerif);
    lblZeitraum_->setFont(bold);
    lblZeitraum_->setGeometry(twRect(3960, 150, 1095, 255));
    Readable::fit(lblZeitraum_);

    cbxZeitraum = new QComboBox(this);
    cbxZeitraum->setObjectName(QStringLiteral("cbxZeitraum"));
    cbxZeitraum->setEditable(false);
    cbxZeitraum->setGeometry(twRect(5160, 120, 2595, 315));
    // As wide as its longest period's name, so the chosen one shows whole.
    cbxZeitraum->addItems(viewPeriodNames());
    cbxZeitraum->resize(std::max(cbxZeitraum->width(), cbxZeitraum->sizeHint().width()), cbxZeitraum->height());
    cbxZeitraum->clear();
    lblZeitraum_->setBuddy(cbxZeitraum);
    connect(cbxZeitraum, &QComboBox::activated, this, &ConDataWindow::periodChange);

    // Beside the design's header, where its free room is, and only with a shared household log.
    cbxPCs = new QComboBox(this);
    cbxPCs->setObjectName(QStringLiteral("cbxPCs"));
    cbxPCs->setAccessibleName(QStringLiteral("Verbindungen von"));
    cbxPCs->addItems({QStringLiteral("dieser PC"), QStringLiteral("alle PCs")});
    cbxPCs->setGeometry(twRect(240, 120, 1300, 315));
    cbxPCs->resize(std::max(cbxPCs->width(), cbxPCs->sizeHint().width()), cbxPCs->height());
    cbxPCs->hide();
    connect(cbxPCs, &QComboBox::activated, this, &ConDataWindow::pcsChanged);

    tabConData = new QTabWidget(this);
    tabConData->setObjectName(QStringLiteral("tabConData"));
    tabConData->addTab(new QWidget(tabConData), QStringLiteral("&Tabelle"));
    tabConData->addTab(new QWidget(tabConData), QStringLiteral("&Monatsgrafik"));
    tabConData->setGeometry(twRect(180, 380, 7635, 4515));
    connect(tabConData, &QTabWidget::currentChanged, this, &ConDataWindow::tabChange);

    // The grid and the chart lie over the tab strip's page.
    grdConData = new QTableView(this);
    grdConData->setObjectName(QStringLiteral("grdConData"));
    grdConData->setModel(m_model);
    grdConData->setAccessibleName(QStringLiteral("Verbindungen"));
    Readable::nameScrollBars(grdConData);
    // The order in force shows on its column's header.
    grdConData->horizontalHeader()->setSortIndicatorShown(true);
    grdConData->setGeometry(twRect(240, 720, 7515, 4035));
    grdConData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdConData->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdConData->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grdConData->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grdConData->setWordWrap(false);
    grdConData->setSortingEnabled(false);
    grdConData->horizontalHeader()->setSectionsClickable(true);
    grdConData->horizontalHeader()->setDefaultSectionSize(tw(1000));
    // Every row the same height: the view never measures rows it does not show.
    grdConData->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdConData->verticalHeader()->setDefaultSectionSize(grdConData->fontMetrics().height() + 4);
    connect(grdConData->horizontalHeader(), &QHeaderView::sectionClicked, this, &ConDataWindow::headerClick);
    // Beside the design, in the grid's context menu so the layout stays as it is.
    mnExport = new QAction(QStringLiteral("Exportieren…"), grdConData);
    mnExport->setObjectName(QStringLiteral("mnExport"));
    grdConData->addAction(mnExport);
    grdConData->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(mnExport, &QAction::triggered, this,
            [this] { emit exportRequested(m_period.viewFrom, m_period.viewTo); });

    m_chartModel = new QChart();
    QFont title = m_chartModel->titleFont();
    title.setBold(true);
    title.setPointSize(12);
    m_chartModel->setTitleFont(title);
    m_chartModel->setTitle(QStringLiteral("MBytes gesendet/empfangen"));
    m_chartModel->legend()->setAlignment(Qt::AlignRight);
    m_chartModel->setAnimationOptions(QChart::NoAnimation);
    chaConData = new QChartView(m_chartModel, this);
    chaConData->setObjectName(QStringLiteral("chaConData"));
    chaConData->setAccessibleName(QStringLiteral("MBytes gesendet/empfangen"));
    chaConData->setGeometry(twRect(1920, 1740, 3795, 1815));
    chaConData->hide();
    // A chart of years has thousands of bars; an index of their places costs
    // about a megabyte and is only for finding the bar under the pointer.
    chaConData->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_footnote = new QLabel(chaConData);
    m_footnote->setObjectName(QStringLiteral("chaConData_footnote"));
    m_footnote->setTextFormat(Qt::PlainText);

    chkStacking = new QCheckBox(QStringLiteral("&stapeln"), this);
    chkStacking->setObjectName(QStringLiteral("chkStacking"));
    chkStacking->setGeometry(twRect(6540, 4200, 855, 375));
    Readable::fit(chkStacking);
    chkStacking->hide();
    connect(chkStacking, &QCheckBox::toggled, this, [this] { showChart(); });

    prgProgress = new QProgressBar(this);
    prgProgress->setObjectName(QStringLiteral("prgProgress"));
    prgProgress->setGeometry(twRect(0, 4950, 1160, 205));
    prgProgress->setTextVisible(false);
    prgProgress->setAccessibleName(QStringLiteral("Fortschritt"));
    prgProgress->hide();

    staConData = new QStatusBar(this);
    staConData->setObjectName(QStringLiteral("staConData"));
    staConData->setSizeGripEnabled(false);
    for (int i = 1; i <= 10; ++i) {
        auto* panel = new QLabel(staConData);
        panel->setObjectName(QStringLiteral("staConData_%1").arg(i));
        panel->setTextFormat(Qt::PlainText);
        if (i >= 9)
            staConData->addPermanentWidget(panel);
        else
            staConData->addWidget(panel, i == 1 ? 2 : (i == 8 ? 1 : 0));
        m_panels << panel;
    }
    setPanel(1, QStringLiteral("Ready."));
}

void ConDataWindow::HideHeaderControls(bool hide)
{
    tabConData->setVisible(!hide);
    lblZeitraum->setVisible(!hide);
    lblZeitraum_->setVisible(!hide);
    lblVerbindungen->setVisible(!hide);
}

void ConDataWindow::LayoutGrid()
{
    const int width = twipsOf(this->width());
    const int height = twipsOf(this->height());
    // The grid keeps its place and never shrinks to nothing.
    const int gridWidth = std::max(1, width - 2 * 240 - 100);
    const int gridHeight = std::max(1, height - 2 * 720 - 100);
    grdConData->setGeometry(tw(240), tw(720), std::max(1, tw(gridWidth)), std::max(1, tw(gridHeight)));
    LayoutHeader();
    prgProgress->move(prgProgress->x(), this->height() - prgProgress->height() - tw(420));
    tabConData->resize(std::max(1, tw(gridWidth + 125)), std::max(1, tw(gridHeight + 390)));
    staConData->setGeometry(0, this->height() - tw(255) - 4, this->width(), tw(255) + 4);
    grdConData->viewport()->update();
}

void ConDataWindow::LayoutHeader()
{
    const int gap = tw(100);
    const int y = lblZeitraum_->y();
    cbxZeitraum->move(grdConData->x() + grdConData->width() - cbxZeitraum->width(), cbxZeitraum->y());
    lblZeitraum_->move(cbxZeitraum->x() - lblZeitraum_->width() - gap, y);
    const int pair = lblVerbindungen->width() + gap + lblZeitraum->width();
    int start = tw(1970) + (lblZeitraum_->x() - tw(1970)) / 2 - pair / 2;
    int inner = gap;
    // A period text too wide to be centred before "Zeitraum :" (a range, in a
    // font wider than the one the window was drawn for) moves the pair left
    // until it ends a gap before it. Where the row is too short even for that
    // (the PC choice beside it), the gaps between the header's controls narrow
    // alike, to no less than two pixels.
    const bool pcs = !cbxPCs->isHidden();
    const int rowStart = pcs ? cbxPCs->x() + cbxPCs->width() : grdConData->x();
    const int gapsBeforePair = pcs ? 1 : 0;
    start = std::min(start, lblZeitraum_->x() - gap - pair);
    if (start < rowStart + gapsBeforePair * gap) {
        const int spare =
            cbxZeitraum->x() - rowStart - lblVerbindungen->width() - lblZeitraum->width() - lblZeitraum_->width();
        inner = std::clamp(spare / (3 + gapsBeforePair), 2, gap);
        lblZeitraum_->move(cbxZeitraum->x() - lblZeitraum_->width() - inner, y);
        start = lblZeitraum_->x() - inner - lblZeitraum->width() - inner - lblVerbindungen->width();
    }
    lblVerbindungen->move(start, lblVerbindungen->y());
    lblZeitraum->move(start + lblVerbindungen->width() + inner, lblZeitraum->y());
}

void ConDataWindow::LayoutChart()
{
    chaConData->resize(std::max(1, tabConData->width() - tw(115)), std::max(1, tabConData->height() - tw(405)));
    chkStacking->move(tabConData->width() - chkStacking->width() - tw(700),
                      tabConData->height() - chkStacking->height() + tw(20));
    m_footnote->move(8, std::max(0, chaConData->height() - m_footnote->height() - 4));
}

void ConDataWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    HideHeaderControls(true);
    LayoutGrid();
    LayoutChart();
    HideHeaderControls(false);
}
