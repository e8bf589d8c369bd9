#pragma once

// frmConData, the connection viewer: the period list, the table of the
// period's connections with its summary in the status bar, and the monthly
// chart. Built once by the program (through the viewer module's factory) and
// kept: closing only hides it, and its period, sort direction and the user
// period's dates last for the whole run.

#include "log/totals.h"
#include "metering/tickfigures.h"
#include "viewer/connectiontable.h"
#include "viewer/householdrows.h"
#include "viewer/logview.h"
#include "viewer/monthchart.h"
#include "viewer/viewperiod.h"
#include "viewer/desktop/viewerwindow.h"


class Clock;
class LogDatabase;
class MessageBoxes;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QTableView;
class QTimer;
struct Settings;
class UserPeriodDialog;

class QChart;
class QChartView;

class ConDataWindow final : public ViewerWindow
{
    Q_OBJECT

public:
    ConDataWindow(LogDatabase& log, MessageBoxes& boxes, const Clock& clock, Settings& settings,
                  QWidget* parent = nullptr);
    ~ConDataWindow() override;

    void showViewer() override;
    void showViewerOn(int index) override;
    void setHome(const QWidget* home) override { m_home = home; }
    void showFigures(const TickFigures& figures) override;
    void setPanel8(std::function<QString(const QDate&, const QDate&)> text) override;
    void setHouseholdReader(HouseholdRowsReader* reader) override;
    bool showsAllPCs() const override;
    HouseholdTableModel& householdModel() { return *m_householdModel; }

    // Text of status bar panel 1 to 10.
    QString panelText(int panel) const;
    const ViewerPeriod& period() const { return m_period; }
    const TableSort& tableSort() const { return m_sort; }
    const MonthChartData& chartData() const { return m_chart; }
    ConnectionTableModel& model() { return *m_model; }
    UserPeriodDialog& userPeriodDialog() { return *m_userPeriod; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void Load();
    void periodChange();
    // The billing period moved (a new billing day, a new period begun): an
    // open viewer on a billing period shows the new one at once.
    void billingPeriodChanged();
    void tabChange(int index);
    void ShowSummary();
    void SetupGrid();
    void DrawMonthChart();
    void showChart();
    void clearChart();
    void headerClick(int column);
    void moveToLastRecord();
    void HideHeaderControls(bool hide);
    void LayoutGrid();
    void LayoutHeader();
    void LayoutChart();
    void setPanel(int panel, const QString& text);
    // Where the user left it, else the design's size centred over the main window.
    void place();
    // Each column at least the design's width and as wide as its header and its widest content.
    void fitColumns();
    void showSortIndicator();
    void updateClockPanels();
    void updatePanel8();
    bool openView();
    // The summary of the period's rows; a failed read shows in panel 1 and counts nothing.
    ViewSummary readSummary();
    static QString notRead(const QString& reason);
    PeriodInputs periodInputs();
    void pcsChanged();
    // "alle PCs": the period's rows from the server, shown when they come.
    void readHousehold();
    void showHousehold(const HouseholdRows& rows);

    LogDatabase& m_log;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    Settings& m_settings;
    BillingPeriod m_billingPeriod;
    std::function<QString(const QDate&, const QDate&)> m_panel8;
    const QWidget* m_home = nullptr;
    bool m_placed = false; // placed once this run; hidden and shown again, it stays where it was

    LogView m_view;
    ConnectionTableModel* m_model;
    HouseholdRowsReader* m_reader = nullptr;
    HouseholdTableModel* m_householdModel;
    int m_householdRead = 0; // the latest read: an older answer is dropped
    ViewerPeriod m_period;
    TableSort m_sort;
    ViewSummary m_summary;
    MonthChartData m_chart;
    qint64 m_conRX = 0;
    qint64 m_conTX = 0;
    bool viewerLoading = false;
    bool periodValid = false;

    QLabel* lblVerbindungen;
    QLabel* lblZeitraum;
    QLabel* lblZeitraum_;
    QComboBox* cbxZeitraum;
    QComboBox* cbxPCs;
    QTabWidget* tabConData;
    QTableView* grdConData;
    QAction* mnExport;
    QChartView* chaConData;
    QChart* m_chartModel;
    QLabel* m_footnote;
    QCheckBox* chkStacking;
    QProgressBar* prgProgress;
    QStatusBar* staConData;
    QList<QLabel*> m_panels;
    QTimer* m_clockTimer;
    UserPeriodDialog* m_userPeriod;
};
