#include "viewer/desktop/condatawindow.h"

#include "common/clock.h"
#include "common/textforms.h"
#include "log/logdatabase.h"
#include "settings/settings.h"
#include "viewer/desktop/userperioddialog.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStackedBarSeries>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

constexpr int tw(int twips)
{
    return twips / 15;
}
constexpr int twipsOf(int pixels)
{
    return pixels * 15;
}

QRect twRect(int left, int top, int width, int height)
{
    return QRect(tw(left), tw(top), tw(width), tw(height));
}

// Column widths in twips, in field order.
constexpr int kColumnWidths[logFieldCount] = {500, 900, 800, 800, 800, 1200, 1200, 1200, 800, 800, 3000};

// Above this many rows the summary takes long enough for its progress bar to be seen.
constexpr qint64 kRowsWorthABar = 200'000;

const QString kNoLog = QStringLiteral("Die Verbindungsdatenbank ist nicht geöffnet.");

// Category names must differ, while most row labels of a long period are
// empty and day numbers repeat every month: a tail of invisible zero-width
// characters spelling the day's index keeps them apart.
QString uniqueLabel(const QString& shown, int index)
{
    QString label = shown;
    do {
        label += QChar(index % 2 == 0 ? 0x200B : 0x200C);
        index /= 2;
    } while (index > 0);
    return label;
}

class BusyPointer
{
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

} // namespace

ConDataWindow::ConDataWindow(LogDatabase& log, MessageBoxes& boxes, const Clock& clock, Settings& settings,
                             std::function<BillingPeriod()> billingPeriod, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_log(log), m_boxes(boxes), m_clock(clock), m_settings(settings),
      m_billingPeriod(std::move(billingPeriod))
{
    setObjectName(QStringLiteral("frmConData"));
    setWindowTitle(QStringLiteral("Verbindungsdaten"));
    m_model = new ConnectionTableModel(m_view, this);
    m_userPeriod = new UserPeriodDialog(m_boxes, this);
    buildControls();
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &ConDataWindow::updateClockPanels);
}

ConDataWindow::~ConDataWindow() = default;

void ConDataWindow::buildControls()
{
    lblVerbindungen = new QLabel(QStringLiteral("Verbindungen :"), this);
    lblVerbindungen->setObjectName(QStringLiteral("lblVerbindungen"));
    lblVerbindungen->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblVerbindungen->setGeometry(twRect(960, 180, 1095, 255));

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

    cbxZeitraum = new QComboBox(this);
    cbxZeitraum->setObjectName(QStringLiteral("cbxZeitraum"));
    cbxZeitraum->setEditable(false);
    cbxZeitraum->setGeometry(twRect(5160, 120, 2595, 315));
    connect(cbxZeitraum, &QComboBox::activated, this, &ConDataWindow::periodChange);

    tabConData = new QTabWidget(this);
    tabConData->setObjectName(QStringLiteral("tabConData"));
    tabConData->addTab(new QWidget(tabConData), QStringLiteral("Tabelle"));
    tabConData->addTab(new QWidget(tabConData), QStringLiteral("Monatsgrafik"));
    tabConData->setGeometry(twRect(180, 380, 7635, 4515));
    connect(tabConData, &QTabWidget::currentChanged, this, &ConDataWindow::tabChange);

    // The grid and the chart lie over the tab strip's page.
    grdConData = new QTableView(this);
    grdConData->setObjectName(QStringLiteral("grdConData"));
    grdConData->setModel(m_model);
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
    chaConData->setGeometry(twRect(1920, 1740, 3795, 1815));
    chaConData->hide();
    m_footnote = new QLabel(chaConData);
    m_footnote->setObjectName(QStringLiteral("chaConData_footnote"));
    m_footnote->setTextFormat(Qt::PlainText);

    chkStacking = new QCheckBox(QStringLiteral("stapeln"), this);
    chkStacking->setObjectName(QStringLiteral("chkStacking"));
    chkStacking->setGeometry(twRect(6540, 4200, 855, 375));
    chkStacking->hide();
    connect(chkStacking, &QCheckBox::toggled, this, [this] { showChart(); });

    prgProgress = new QProgressBar(this);
    prgProgress->setObjectName(QStringLiteral("prgProgress"));
    prgProgress->setGeometry(twRect(0, 4950, 1160, 205));
    prgProgress->setTextVisible(false);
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

void ConDataWindow::showViewer()
{
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    Load();
    show();
    raise();
    activateWindow();
}

void ConDataWindow::setRunningConnection(qint64 rxBytes, qint64 txBytes)
{
    m_conRX = rxBytes;
    m_conTX = txBytes;
}

QString ConDataWindow::panelText(int panel) const
{
    return panel >= 1 && panel <= m_panels.size() ? m_panels[panel - 1]->text() : QString();
}

void ConDataWindow::setPanel(int panel, const QString& text)
{
    m_panels[panel - 1]->setText(text);
}

void ConDataWindow::updateClockPanels()
{
    const QDateTime now = m_clock.now();
    setPanel(9, TextForms::shortDate(now.date()));
    setPanel(10, TextForms::longTime(QTime(now.time().hour(), now.time().minute(), now.time().second())));
}

bool ConDataWindow::openView()
{
    if (m_view.isOpen())
        return true;
    QString error;
    if (!m_log.isOpen() || !m_view.open(m_log.filePath(), &error)) {
        setPanel(1, error.isEmpty() ? kNoLog : kNoLog + QLatin1Char(' ') + error);
        return false;
    }
    setPanel(1, QStringLiteral("Ready."));
    return true;
}

PeriodInputs ConDataWindow::periodInputs()
{
    PeriodInputs in;
    in.today = m_clock.today();
    in.billingDay = m_settings.abTag();
    BillingPeriod p = m_billingPeriod ? m_billingPeriod() : BillingPeriod{};
    if (!p.periodStart.isValid() || !p.periodEnd.isValid())
        p = billingPeriodFor(in.today, in.billingDay);
    in.billingPeriod = {p.periodStart, p.periodEnd};
    in.findDateRange = [this] { return m_view.FindDateRange(); };
    in.askUserPeriod = [this, range = in.billingPeriod] { return m_userPeriod->ask(range); };
    return in;
}

void ConDataWindow::Load()
{
    BusyPointer busy;
    resize(tw(10200), tw(6000));
    openView();
    m_model->clear();
    SetupGrid();
    LayoutGrid();
    chaConData->move(tabConData->x() + tw(55), tabConData->y() + tw(350));

    const QSignalBlocker blockCombo(cbxZeitraum);
    cbxZeitraum->clear();
    cbxZeitraum->addItems(viewPeriodNames());
    cbxZeitraum->setCurrentIndex(-1);

    bool periodRan = false;
    viewerLoading = true;
    if (const auto index = TextForms::parseInteger(m_settings.cbxZeit); index && *index >= 0 &&
                                                                      *index < viewPeriodCount) {
        cbxZeitraum->setCurrentIndex(static_cast<int>(*index));
        periodChange();
        periodRan = true;
    }
    viewerLoading = false;

    {
        const QSignalBlocker blockBox(chkStacking);
        chkStacking->setChecked(m_settings.Stacking.trimmed() == QLatin1String("1"));
    }
    showChart();

    // Without a period of its own, the count is the one of the filter still in force.
    if (!periodRan || !periodValid) {
        m_summary = m_view.summary(m_period.filter).value_or(ViewSummary{});
        m_model->setRows(m_period.filter, m_sort.sort, m_summary.count);
    }
    setPanel(2, QStringLiteral("Verb.: ") + QString::number(m_summary.count) + QLatin1Char(' '));
    updateClockPanels();
    m_clockTimer->start();
}

void ConDataWindow::billingPeriodChanged()
{
    const int index = cbxZeitraum->currentIndex();
    if (isVisible() && periodValid && (index == AktuellerAbrechnungszeitraum || index == LetzterAbrechnungszeitraum))
        periodChange();
}

void ConDataWindow::periodChange()
{
    lblZeitraum->hide();
    lblVerbindungen->hide();
    grdConData->hide();

    // Rows committed since the last period show from here on.
    m_view.refresh();
    periodValid = m_period.ApplyPeriod(cbxZeitraum->currentIndex(), periodInputs());
    if (!periodValid) {
        tabConData->setEnabled(false);
        for (int i = 2; i <= 7; ++i)
            setPanel(i, QString());
        return;
    }
    lblZeitraum->setText(m_period.periodText);
    lblZeitraum->adjustSize();
    tabConData->setEnabled(true);
    if (!viewerLoading)
        tabConData->setFocus();
    ShowSummary();
    if (tabConData->currentIndex() == 1)
        DrawMonthChart();
    else
        grdConData->show();
    LayoutHeader();
    lblVerbindungen->show();
    lblZeitraum->show();
}

void ConDataWindow::ShowSummary()
{
    BusyPointer busy;
    grdConData->hide();
    const bool long_ = m_view.isOpen() && m_view.estimateRows(m_period.filter) >= kRowsWorthABar;
    if (long_) {
        // One aggregate does the work, so the bar says "busy" rather than how far.
        prgProgress->setRange(0, 0);
        prgProgress->show();
        repaint();
    }
    m_summary = m_view.summary(m_period.filter).value_or(ViewSummary{});
    setPanel(2, QStringLiteral("Verb.: ") + QString::number(m_summary.count) + QLatin1Char(' '));
    SetupGrid();
    prgProgress->hide();
    if (tabConData->currentIndex() == 0)
        grdConData->show();
    const QStringList panels = summaryPanels(m_summary);
    for (int i = 3; i <= 7; ++i)
        setPanel(i, panels[i - 2]);
}

void ConDataWindow::SetupGrid()
{
    m_sort.SetupGrid();
    m_model->setRows(m_period.filter, m_sort.sort, m_summary.count);
    for (int i = 0; i < logFieldCount; ++i)
        grdConData->setColumnWidth(i, tw(kColumnWidths[i]));
    moveToLastRecord();
}

void ConDataWindow::moveToLastRecord()
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    grdConData->setCurrentIndex(m_model->index(rows - 1, 0));
    grdConData->scrollToBottom();
}

void ConDataWindow::headerClick(int column)
{
    if (!m_sort.headerClick(column))
        return;
    m_model->setRows(m_period.filter, m_sort.sort, m_summary.count);
}

void ConDataWindow::tabChange(int index)
{
    if (index == 0) {
        chaConData->hide();
        chkStacking->hide();
        moveToLastRecord();
        grdConData->show();
        cbxZeitraum->show();
        lblZeitraum_->show();
        lblZeitraum->show();
        lblVerbindungen->show();
    } else {
        grdConData->hide();
        chkStacking->show();
        DrawMonthChart();
    }
    repaint();
}

void ConDataWindow::DrawMonthChart()
{
    if (m_summary.count == 0 || m_period.viewDays <= 0) {
        chaConData->hide();
        chkStacking->hide();
        return;
    }
    chaConData->show();
    chkStacking->show();
    BusyPointer busy;
    setPanel(1, QStringLiteral("Please wait..."));
    m_panels[0]->repaint();
    const std::vector<DaySums> days = m_view.daySums(m_period.filter).value_or(std::vector<DaySums>{});
    m_chart = monthChartData(m_period.viewFrom, m_period.viewTo, m_period.viewDays, days, m_clock.today(), m_conTX,
                             m_conRX);
    showChart();
    setPanel(1, QStringLiteral("Ready."));
}

// Puts the last drawing's figures into the chart, stacked or side by side;
// "stapeln" comes here without a new pass over the log.
void ConDataWindow::showChart()
{
    const int days = static_cast<int>(m_chart.labels.size());
    if (days == 0)
        return;
    m_chartModel->removeAllSeries();
    for (QAbstractAxis* axis : m_chartModel->axes())
        m_chartModel->removeAxis(axis);

    auto* sent = new QBarSet(QStringLiteral("gesendet"));
    auto* received = new QBarSet(QStringLiteral("empfangen"));
    sent->append(m_chart.sentMB);
    received->append(m_chart.receivedMB);
    QAbstractBarSeries* series = chkStacking->isChecked() ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries)
                                                          : static_cast<QAbstractBarSeries*>(new QBarSeries);
    series->append(sent);
    series->append(received);
    m_chartModel->addSeries(series);

    QFont labelFont(QStringLiteral("Arial Narrow"));
    labelFont.setPointSize(8);
    labelFont.setStyleHint(QFont::SansSerif);
    const int plotWidth = std::max(1, chaConData->width() - 120);
    const int step = labelStep(days, plotWidth, QFontMetrics(labelFont).horizontalAdvance(QStringLiteral("00.")) + 6);
    QStringList categories;
    categories.reserve(days);
    for (int i = 0; i < days; ++i)
        categories << uniqueLabel(i % step == 0 ? m_chart.labels[i] : QString(), i);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsFont(labelFont);
    x->setGridLineVisible(false);
    m_chartModel->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);

    auto* y = new QValueAxis;
    QFont yFont(QStringLiteral("Arial"));
    yFont.setPointSize(10);
    yFont.setBold(true);
    y->setTitleText(QStringLiteral("MB"));
    y->setTitleFont(yFont);
    y->setLabelFormat(QStringLiteral("%.0f"));
    m_chartModel->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    const qreal top = chkStacking->isChecked()
                          ? [&] {
                                qreal m = 0;
                                for (int i = 0; i < days; ++i)
                                    m = std::max(m, m_chart.sentMB[i] + m_chart.receivedMB[i]);
                                return m;
                            }()
                          : std::max(*std::max_element(m_chart.sentMB.begin(), m_chart.sentMB.end()),
                                     *std::max_element(m_chart.receivedMB.begin(), m_chart.receivedMB.end()));
    y->setRange(0, top > 0 ? top * 1.05 : 1.0);
    y->applyNiceNumbers();

    m_footnote->setText(m_chart.footnote);
    m_footnote->adjustSize();
    LayoutChart();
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
    cbxZeitraum->move(grdConData->x() + grdConData->width() - cbxZeitraum->width(), cbxZeitraum->y());
    lblZeitraum_->move(cbxZeitraum->x() - lblZeitraum_->width() - tw(100), lblZeitraum_->y());
    const int left = tw(1970) + (lblZeitraum_->x() - tw(1970)) / 2 -
                     (lblVerbindungen->width() + lblZeitraum->width() + tw(100)) / 2;
    lblVerbindungen->move(left, lblVerbindungen->y());
    lblZeitraum->move(left + lblVerbindungen->width() + tw(100), lblZeitraum->y());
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

void ConDataWindow::closeEvent(QCloseEvent* event)
{
    m_settings.cbxZeit = QString::number(cbxZeitraum->currentIndex());
    m_settings.Stacking = chkStacking->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    m_clockTimer->stop();
    // Nothing of the log is held while the viewer is closed.
    m_model->clear();
    m_view.close();
    event->accept();
    emit closed();
}
