/*
 * Shows the connections of a chosen period, either from this PC's log or, with "alle PCs", rows
 * fetched for the whole household, as a table, as status-bar figures and as a daily bar chart.
 * Load resets the controls and restores the stored period and stacking choice. periodChange
 * applies the period, then ShowSummary either reads the summary through LogView and hands the
 * filter, sort and count to ConnectionTableModel, or starts an asynchronous household read.
 * DrawMonthChart turns day sums into MonthChartData, and showChart rebuilds the Qt Charts objects
 * from it. closeEvent stores settings and releases everything read, and the next showViewer loads
 * afresh.
 */
#include "viewer/desktop/condatawindow.h"

#include "common/clock.h"
#include "common/textforms.h"
#include "log/logdatabase.h"
#include "settings/settings.h"
#include "viewer/desktop/userperioddialog.h"
#include "viewer/viewerplace.h"
#include "common/desktop/readable.h"
#include "common/desktop/twips.h"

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
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QLabel>
#include <QPointer>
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

// Column widths in twips, in field order.
constexpr int kColumnWidths[logFieldCount] = {500, 900, 800, 800, 800, 1200, 1200, 1200, 800, 800, 3000};

// "alle PCs" holds the period's rows in memory: at most this many.
constexpr int kHouseholdRows = kMaxHouseholdRows;

// Above this many rows the summary takes long enough for its progress bar to be seen.
constexpr qint64 kRowsWorthABar = 200'000;

// Panel 1's text when the log is not open or the view cannot open it; a failure reason, when there
// is one, follows after a space.
const QString kNoLog = QStringLiteral("Die Verbindungsdatenbank ist nicht geöffnet.");
// A read of the open log failed: told instead of showing zeros as if it were empty.
const QString kNotRead = QStringLiteral("Die Verbindungsdaten konnten nicht gelesen werden.");

// Category names must differ, while most row labels of a long period are
// empty and day numbers repeat every month: a tail of invisible zero-width
// characters spelling the day's index keeps them apart.
QString uniqueLabel(const QString& shown, int index)
{
    // Each bit of the index, least significant first, adds a 0x200B for 0 or a 0x200C for 1. For
    // example, index 5 (binary 101) adds 200C, 200B, 200C; index 0 adds a single 200B.
    QString label = shown;
    do {
        label += QChar(index % 2 == 0 ? 0x200B : 0x200C);
        index /= 2;
    } while (index > 0);
    return label;
}

// Holds the wait cursor for its own lifetime, so every return path restores it. Qt stacks override
// cursors, and each instance pops exactly the one it pushed, which is why it cannot be copied.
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
                             QWidget* parent)
    : ViewerWindow(parent, Qt::Tool), m_log(log), m_boxes(boxes), m_clock(clock), m_settings(settings)
{
    setObjectName(QStringLiteral("frmConData"));
    setWindowTitle(QStringLiteral("Verbindungsdaten"));
    m_model = new ConnectionTableModel(m_view, this);
    m_householdModel = new HouseholdTableModel(this);
    m_userPeriod = new UserPeriodDialog(m_boxes, this);
    buildControls();
    // Started by Load and stopped by closeEvent; each tick refreshes panels 9, 10 and 8.
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &ConDataWindow::updateClockPanels);
}

ConDataWindow::~ConDataWindow() = default;

void ConDataWindow::showViewer()
{
    // An already open viewer is only brought to the front; it is not reloaded, so its period, sort
    // and rows stay.
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    // Loads before showing, so the first frame already has its place and its rows.
    Load();
    show();
    raise();
    activateWindow();
}

void ConDataWindow::showFigures(const TickFigures& figures)
{
    // The period totals are kept for the chart's footnote figures, passed to monthChartData.
    m_conRX = figures.conVolRX;
    m_conTX = figures.conVolTX;
    // Ticks that repeat the same period dates change nothing; only moved dates refresh the view.
    const bool moved =
        m_billingPeriod.periodStart != figures.periodStart || m_billingPeriod.periodEnd != figures.periodEnd;
    m_billingPeriod = {figures.periodStart, figures.periodEnd};
    if (moved)
        billingPeriodChanged();
}

QString ConDataWindow::panelText(int panel) const
{
    // Panels are counted from 1; a number outside 1 to the panel count gives an empty string, e.g.
    // panel 0.
    return panel >= 1 && panel <= m_panels.size() ? m_panels[panel - 1]->text() : QString();
}

void ConDataWindow::setPanel(int panel, const QString& text)
{
    QLabel* label = m_panels[panel - 1];
    // The clock rewrites panels every second, so unchanged text returns before any size work.
    if (label->text() == text)
        return;
    label->setText(text);
    // A panel is never squeezed below its text; the window grows when they all need more room.
    label->setMinimumWidth(label->sizeHint().width());
    // The window only ever grows here: a status bar needing 900 px in an 800 px window widens it
    // to 900, and it never shrinks back.
    const int needed = staConData->minimumSizeHint().width();
    if (needed > width())
        resize(needed, height());
}

void ConDataWindow::place()
{
    // Runs once per run; hiding and showing again keeps the window where it was.
    if (m_placed)
        return;
    m_placed = true;
    if (const std::optional<QRect> stored = viewerPlace(m_settings[Key::ConDataPlace])) {
        // Only onto a screen that is there now, with its title bar reachable.
        for (const QScreen* screen : QGuiApplication::screens()) {
            // The stored place is used only if a point 20 px right and 10 px down of its corner,
            // inside the title bar, lies on a present screen.
            if (screen->availableGeometry().contains(stored->topLeft() + QPoint(20, 10))) {
                setGeometry(*stored);
                return;
            }
        }
    }
    // The fallback is at least 10200 twips wide, or wider if the window already is, and 6000 twips
    // high.
    resize(std::max(width(), tw(10200)), tw(6000));
    // Centred over the visible main window, else over its screen's available area, else over a
    // rect of the window's own size at the origin.
    QRect over = m_home && m_home->isVisible() ? m_home->frameGeometry() : QRect();
    if (!over.isValid()) {
        const QScreen* screen = m_home ? m_home->screen() : this->screen();
        over = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    }
    QRect frame = frameGeometry();
    frame.moveCenter(over.center());
    // Whole on the screen where it can be.
    if (const QScreen* screen = QGuiApplication::screenAt(over.center())) {
        const QRect avail = screen->availableGeometry();
        // The inner max keeps the clamp's range valid when the frame is wider than the screen.
        // With avail 0..1919 and a width of 2000, the range becomes 0..0, so the left edge sits on
        // the screen's left.
        frame.moveLeft(std::clamp(frame.left(), avail.left(), std::max(avail.left(), avail.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - frame.height())));
    }
    move(frame.topLeft());
}

void ConDataWindow::updateClockPanels()
{
    // The time is rebuilt from hour, minute and second, so milliseconds never reach the text.
    const QDateTime now = m_clock.now();
    setPanel(9, TextForms::shortDate(now.date()));
    setPanel(10, TextForms::longTime(QTime(now.time().hour(), now.time().minute(), now.time().second())));
    // Panel 8 depends on the date, so it is recomputed on each tick as well.
    updatePanel8();
}

void ConDataWindow::setPanel8(std::function<QString(const QDate&, const QDate&)> text)
{
    m_panel8 = std::move(text);
    updatePanel8();
}

void ConDataWindow::updatePanel8()
{
    // Panel 8 stays empty without a callback or while the period is invalid.
    setPanel(8, m_panel8 && periodValid ? m_panel8(m_period.viewFrom, m_period.viewTo) : QString());
}

void ConDataWindow::showViewerOn(int index)
{
    showViewer();
    // If the index is out of range or already current, the viewer is only shown; the period is not
    // applied twice.
    if (index < 0 || index >= cbxZeitraum->count() || index == cbxZeitraum->currentIndex())
        return;
    cbxZeitraum->setCurrentIndex(index);
    periodChange();
}

bool ConDataWindow::openView()
{
    // Opened once and kept open until closeEvent closes it.
    if (m_view.isOpen())
        return true;
    if (!m_log.isOpen()) {
        setPanel(1, kNoLog);
        return false;
    }
    if (const Status opened = m_view.open(m_log.filePath()); !opened) {
        setPanel(1, opened.reason().isEmpty() ? kNoLog : kNoLog + QLatin1Char(' ') + opened.reason());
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
    BillingPeriod p = m_billingPeriod;
    // Before the first tick figures arrive, the dates are invalid, so the period is worked out
    // from today and the billing day.
    if (!p.periodStart.isValid() || !p.periodEnd.isValid())
        p = billingPeriodFor(in.today, in.billingDay);
    in.billingPeriod = {p.periodStart, p.periodEnd};
    // Both are callbacks: nothing is read and no dialog appears until they are called. The dialog
    // gets the billing period captured by value.
    in.findDateRange = [this] { return m_view.FindDateRange(); };
    in.askUserPeriod = [this, range = in.billingPeriod] { return m_userPeriod->ask(range); };
    return in;
}

void ConDataWindow::Load()
{
    BusyPointer busy;
    place();
    openView();
    // Each opening starts on this PC's own log.
    cbxPCs->setCurrentIndex(0);
    grdConData->setModel(m_model);
    // Both models are emptied before any period is applied, so no rows from an earlier session
    // show.
    m_householdModel->setRows({});
    m_model->clear();
    SetupGrid();
    LayoutGrid();
    chaConData->move(tabConData->x() + tw(55), tabConData->y() + tw(350));

    // Blocking the signal keeps refilling the list from triggering a period change. Index -1
    // leaves nothing chosen when no valid index is stored.
    const QSignalBlocker blockCombo(cbxZeitraum);
    cbxZeitraum->clear();
    cbxZeitraum->addItems(viewPeriodNames());
    cbxZeitraum->setCurrentIndex(-1);

    bool periodRan = false;
    // Tells periodChange not to take focus while the window is still being loaded.
    viewerLoading = true;
    // An unreadable or out-of-range stored index applies no period at all.
    if (const auto index = TextForms::parseInteger(m_settings[Key::cbxZeit]); index && *index >= 0 &&
                                                                      *index < viewPeriodCount) {
        cbxZeitraum->setCurrentIndex(static_cast<int>(*index));
        periodChange();
        periodRan = true;
    }
    viewerLoading = false;

    {
        // Blocked so that setting the stored state emits no toggled signal; the chart is rebuilt
        // once by showChart below.
        const QSignalBlocker blockBox(chkStacking);
        chkStacking->setChecked(m_settings.isOn(Key::Stacking));
    }
    // Returns at once while m_chart has no labels.
    showChart();

    // Without a period of its own, the count is the one of the filter still in force.
    if (!periodRan || !periodValid) {
        m_summary = readSummary();
        m_model->setRows(m_period.filter, m_sort.sort, m_summary.count);
    }
    // Written here as well because the table and this count may come from either branch above.
    setPanel(2, QStringLiteral("Verb.: ") + QString::number(m_summary.count) + QLatin1Char(' '));
    updateClockPanels();
    m_clockTimer->start();
}

void ConDataWindow::billingPeriodChanged()
{
    const int index = cbxZeitraum->currentIndex();
    // Only the two billing-period entries follow the move, and only while the window shows a valid
    // period.
    if (isVisible() && periodValid && (index == AktuellerAbrechnungszeitraum || index == LetzterAbrechnungszeitraum))
        periodChange();
}

void ConDataWindow::periodChange()
{
    // Hidden while the period is recomputed and shown again at the end; on failure they stay
    // hidden.
    lblZeitraum->hide();
    lblVerbindungen->hide();
    grdConData->hide();

    // Rows committed since the last period show from here on.
    m_view.refresh();
    // If the period cannot be applied, the tab is disabled and panels 2 to 8 are blanked, and the
    // return skips the rest.
    periodValid = m_period.ApplyPeriod(cbxZeitraum->currentIndex(), periodInputs());
    if (!periodValid) {
        tabConData->setEnabled(false);
        for (int i = 2; i <= 8; ++i)
            setPanel(i, QString());
        return;
    }
    lblZeitraum->setText(m_period.periodText);
    lblZeitraum->adjustSize();
    updatePanel8();
    tabConData->setEnabled(true);
    if (!viewerLoading)
        tabConData->setFocus();
    ShowSummary();
    // Tab 1 is the chart and tab 0 the grid.
    if (tabConData->currentIndex() == 1)
        DrawMonthChart();
    else
        grdConData->show();
    LayoutHeader();
    lblVerbindungen->show();
    lblZeitraum->show();
}

void ConDataWindow::setHouseholdReader(HouseholdRowsReader* reader)
{
    // Measured before m_reader changes, because showsAllPCs depends on it. Losing the reader while
    // "alle PCs" is shown falls back to the own log.
    const bool wasAll = showsAllPCs();
    m_reader = reader;
    cbxPCs->setVisible(reader != nullptr);
    if (!reader && wasAll) {
        cbxPCs->setCurrentIndex(0);
        pcsChanged();
    }
    LayoutHeader();
}

bool ConDataWindow::showsAllPCs() const
{
    // Index 1 counts as "alle PCs" only while a reader is set.
    return m_reader && cbxPCs->currentIndex() == 1;
}

void ConDataWindow::pcsChanged()
{
    grdConData->setModel(showsAllPCs() ? static_cast<QAbstractItemModel*>(m_householdModel)
                                       : static_cast<QAbstractItemModel*>(m_model));
    Readable::nameScrollBars(grdConData);
    if (!showsAllPCs())
        m_householdModel->setRows({});
    // A hidden window gets its period from Load when it is next shown.
    if (isVisible())
        periodChange();
}

void ConDataWindow::readHousehold()
{
    // Each read gets a new id. The reply is used only if the window still exists, the id is still
    // the latest and "alle PCs" is still chosen. closeEvent also bumps the id, so replies arriving
    // after closing are dropped.
    const int id = ++m_householdRead;
    setPanel(1, QStringLiteral("Please wait..."));
    m_householdModel->setRows({});
    QPointer<ConDataWindow> self(this);
    m_reader->read(m_period.viewFrom, m_period.viewTo, kHouseholdRows, [self, id](const HouseholdRows& rows) {
        if (self && self->m_householdRead == id && self->showsAllPCs())
            self->showHousehold(rows);
    });
}

void ConDataWindow::showHousehold(const HouseholdRows& rows)
{
    // A failed read counts nothing and leaves the emptied model. With cut set, the rows stop at
    // kHouseholdRows and panel 1 says so.
    if (!rows.ok) {
        setPanel(1, QStringLiteral("Die Verbindungen des Haushalts konnten nicht gelesen werden: ") + rows.error);
        m_summary = ViewSummary{};
    } else {
        setPanel(1, rows.cut ? QStringLiteral("Die ersten %1 Verbindungen des Haushalts.").arg(kHouseholdRows)
                             : QStringLiteral("Ready."));
        m_householdModel->setRows(rows.rows);
        m_summary = householdSummary(rows.rows);
    }
    const QStringList panels = summaryPanels(m_summary);
    for (int i = 2; i <= 7; ++i)
        setPanel(i, panels[i - 2]);
    // Resets the own-log sort to ID ascending; the household grid's indicator is cleared because
    // those rows are shown in the order they came.
    m_sort.SetupGrid();
    fitColumns();
    grdConData->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    moveToLastRecord();
    if (tabConData->currentIndex() == 1)
        DrawMonthChart();
}

void ConDataWindow::ShowSummary()
{
    if (showsAllPCs()) {
        readHousehold();
        return;
    }
    BusyPointer busy;
    grdConData->hide();
    // The estimate only decides whether to show the bar. A range of 0 to 0 makes the bar
    // indeterminate, and the repaint lets it appear before the blocking read.
    const bool long_ = m_view.isOpen() && m_view.estimateRows(m_period.filter) >= kRowsWorthABar;
    if (long_) {
        // One aggregate does the work, so the bar says "busy" rather than how far.
        prgProgress->setRange(0, 0);
        prgProgress->show();
        repaint();
    }
    m_summary = readSummary();
    setPanel(2, QStringLiteral("Verb.: ") + QString::number(m_summary.count) + QLatin1Char(' '));
    // SetupGrid passes m_summary.count to the model, so the summary must be read first.
    SetupGrid();
    prgProgress->hide();
    if (tabConData->currentIndex() == 0)
        grdConData->show();
    const QStringList panels = summaryPanels(m_summary);
    // summaryPanels lists panels 2 to 7, so panel i is item i - 2.
    for (int i = 3; i <= 7; ++i)
        setPanel(i, panels[i - 2]);
}

void ConDataWindow::SetupGrid()
{
    // Every new period starts again at ID ascending.
    m_sort.SetupGrid();
    m_model->setRows(m_period.filter, m_sort.sort, m_summary.count);
    fitColumns();
    showSortIndicator();
    moveToLastRecord();
}

void ConDataWindow::moveToLastRecord()
{
    QAbstractItemModel* model = grdConData->model();
    const int rows = model->rowCount();
    // An empty model leaves the selection and scroll as they are.
    if (rows == 0)
        return;
    grdConData->setCurrentIndex(model->index(rows - 1, 0));
    grdConData->scrollToBottom();
}

void ConDataWindow::headerClick(int column)
{
    if (showsAllPCs()) {
        // The design's rule: every click flips the one direction, the first sorts descending.
        const bool desc = m_sort.sortDirection != QLatin1String("Desc");
        m_sort.sortDirection = desc ? QStringLiteral("Desc") : QStringLiteral("Asc");
        const Qt::SortOrder order = desc ? Qt::DescendingOrder : Qt::AscendingOrder;
        m_householdModel->sortBy(column, order);
        grdConData->horizontalHeader()->setSortIndicator(column, order);
        return;
    }
    // Clicks outside the fields change nothing. Otherwise the model re-reads its pages in the new
    // order with the same count.
    if (!m_sort.headerClick(column))
        return;
    m_model->setRows(m_period.filter, m_sort.sort, m_summary.count);
    showSortIndicator();
}

void ConDataWindow::showSortIndicator()
{
    // The field's enum value is its column in the own-log grid.
    grdConData->horizontalHeader()->setSortIndicator(static_cast<int>(m_sort.sort.field), m_sort.sort.order);
}

void ConDataWindow::fitColumns()
{
    // The widest each field's text can be: dates and times have a fixed
    // form, and a 10 GB connection's bytes have eleven digits. The header
    // (with its sort indicator) and the rows in view count too.
    static const QString widest[logFieldCount] = {
        QStringLiteral("0000000"),     QStringLiteral("00.00.0000"), QStringLiteral("00:00:00"),
        QStringLiteral("00:00:00"),    QStringLiteral("0000000"),    QStringLiteral("00000000000"),
        QStringLiteral("00000000000"), QStringLiteral("00000000000"), QStringLiteral("0,0000"),
        QStringLiteral("00000,00"),    QString()};
    const QFontMetrics cells(grdConData->font());
    // Each column gets the larger of its design width and its content width. The content width is
    // the larger of the sample text plus padding and the width Qt measured for the header and the
    // visible rows.
    const int padding = 2 * grdConData->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grdConData) + 8;
    // "alle PCs" has the PC's name before the eleven fields.
    const int first = showsAllPCs() ? 1 : 0;
    if (first)
        grdConData->resizeColumnToContents(0);
    for (int i = 0; i < logFieldCount; ++i) {
        grdConData->resizeColumnToContents(first + i);
        const int content = std::max(cells.horizontalAdvance(widest[i]) + padding, grdConData->columnWidth(first + i));
        grdConData->setColumnWidth(first + i, std::max(tw(kColumnWidths[i]), content));
    }
}

void ConDataWindow::tabChange(int index)
{
    // Tab 0 brings back the grid and its header controls, and tab 1 hides the grid and draws the
    // chart.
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

QString ConDataWindow::notRead(const QString& reason)
{
    return reason.isEmpty() ? kNotRead : kNotRead + QLatin1Char(' ') + reason;
}

ViewSummary ConDataWindow::readSummary()
{
    // A failed read gives a zero summary. Panel 1 names the failure only when the log is open.
    const Result<ViewSummary> summary = m_view.summary(m_period.filter);
    if (summary)
        return *summary;
    // Without an open log panel 1 says so already.
    if (m_view.isOpen())
        setPanel(1, notRead(summary.reason()));
    return ViewSummary{};
}

void ConDataWindow::DrawMonthChart()
{
    // With no rows or no days there is nothing to draw, so the chart and its box are hidden.
    if (m_summary.count == 0 || m_period.viewDays <= 0) {
        chaConData->hide();
        chkStacking->hide();
        return;
    }
    chaConData->show();
    chkStacking->show();
    BusyPointer busy;
    setPanel(1, QStringLiteral("Please wait..."));
    // Repainted at once so "Please wait..." shows before the blocking work.
    m_panels[0]->repaint();
    const Result<std::vector<DaySums>> days =
        showsAllPCs() ? Result<std::vector<DaySums>>(householdDaySums(m_householdModel->rows())) : m_view.daySums(m_period.filter);
    m_chart = monthChartData(m_period.viewFrom, m_period.viewTo, m_period.viewDays,
                             days ? *days : std::vector<DaySums>{}, m_clock.today(), m_conTX, m_conRX);
    showChart();
    setPanel(1, days ? QStringLiteral("Ready.") : notRead(days.reason()));
}

// The chart owns neither the axes it lets go nor anything else of a drawing:
// a day axis holds a label per day, the bars an object per day and set.
void ConDataWindow::clearChart()
{
    // removeAllSeries deletes the series. Axes are only detached by removeAxis, so each is deleted
    // here.
    m_chartModel->removeAllSeries();
    for (QAbstractAxis* axis : m_chartModel->axes()) {
        m_chartModel->removeAxis(axis);
        delete axis;
    }
}

// Puts the last drawing's figures into the chart, stacked or side by side;
// "stapeln" comes here without a new pass over the log.
void ConDataWindow::showChart()
{
    const int days = static_cast<int>(m_chart.labels.size());
    // With no labels, the previous chart stays as it is.
    if (days == 0)
        return;
    clearChart();

    auto* sent = new QBarSet(QStringLiteral("gesendet"));
    auto* received = new QBarSet(QStringLiteral("empfangen"));
    sent->append(m_chart.sentMB);
    received->append(m_chart.receivedMB);
    // The series type is fixed at construction, so toggling stacking means rebuilding the chart.
    QAbstractBarSeries* series = chkStacking->isChecked() ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries)
                                                          : static_cast<QAbstractBarSeries*>(new QBarSeries);
    series->append(sent);
    series->append(received);
    m_chartModel->addSeries(series);

    QFont labelFont(QStringLiteral("Arial Narrow"));
    labelFont.setPointSize(8);
    labelFont.setStyleHint(QFont::SansSerif);
    // Takes 120 px off the view's width for the axis and margins. labelStep works out every how
    // many days a label fits, given a label width of "00." plus 6 px.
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
    // A day number is wider than one day's bar; the step leaves the days
    // between blank so the number may take their room.
    x->setTruncateLabels(false);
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
    // Stacked bars need the highest day total and side-by-side bars the highest single bar. With
    // sent {2,5} and received {4,1}, stacked gives 6 and side by side gives 5.
    const qreal top = chkStacking->isChecked()
                          ? [&] {
                                qreal m = 0;
                                for (int i = 0; i < days; ++i)
                                    m = std::max(m, m_chart.sentMB[i] + m_chart.receivedMB[i]);
                                return m;
                            }()
                          : std::max(*std::max_element(m_chart.sentMB.begin(), m_chart.sentMB.end()),
                                     *std::max_element(m_chart.receivedMB.begin(), m_chart.receivedMB.end()));
    // Leaves 5% headroom above the top. When every value is zero, the axis runs from 0 to 1.
    y->setRange(0, top > 0 ? top * 1.05 : 1.0);
    y->applyNiceNumbers();

    m_footnote->setText(m_chart.footnote);
    m_footnote->adjustSize();
    LayoutChart();
}

void ConDataWindow::keyPressEvent(QKeyEvent* event)
{
    // Only Escape without modifiers closes the window; any other key goes to the base handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConDataWindow::closeEvent(QCloseEvent* event)
{
    // Stores the place, the period index and stacking as "1" or "0" for the next opening.
    m_settings.set(Key::ConDataPlace, viewerPlaceText(geometry()));
    m_settings.set(Key::cbxZeit, QString::number(cbxZeitraum->currentIndex()));
    m_settings.set(Key::Stacking, chkStacking->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    m_clockTimer->stop();
    // Nothing of the log is held while the viewer is closed.
    m_model->clear();
    m_householdModel->setRows({});
    clearChart();
    // Makes any pending household reply stale, so it is dropped when it arrives.
    ++m_householdRead;
    // Reopened by openView when Load next runs.
    m_view.close();
    event->accept();
    emit closed();
}
