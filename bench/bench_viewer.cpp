// The connection viewer on the 1,000,000-row log of ten years, each figure
// against its yardstick in the same run: opening on "Alle Verbindungen"
// against a bare COUNT and SUM, the ten-year chart against a bare GROUP BY
// Datum, the table's last row against its row 1,000, the memory the
// open viewer adds, and what its chart adds to it (at most 30 MB).

#include "support/benchsupport.h"
#include "support/loggen.h"
#include "common/clock.h"
#include "log/logdatabase.h"
#include "settings/settings.h"
#include "viewer/desktop/condatawindow.h"

#include <QApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include <malloc.h>

namespace {

constexpr int kRows = 1'000'000;
const QDate kFirstDay(2016, 1, 1);
const QDate kLastDay(2025, 12, 31);
const QString kFile = QStringLiteral("icdb.mdb");

QTemporaryDir* g_dir = nullptr;

QString appPath()
{
    return g_dir->path() + QLatin1Char('/');
}

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(kLastDay, QTime(12, 0, 0)); }
    qint64 bootMsecs() const override { return 0; }
};

// Resident memory of the process in kB: all of it (VmRSS), or one part ("RssAnon:", "RssFile:").
double residentKB(const QByteArray& field = QByteArrayLiteral("VmRSS:"))
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble();
    }
    return 0;
}

struct Viewer
{
    AnswerYes boxes;
    FixedClock clock;
    LogDatabase log{boxes};
    Settings settings;
    ConDataWindow* window = nullptr;

    Viewer()
    {
        log.OpenLogDatabase(appPath(), kFile);
        settings.set(Key::AbTag, QStringLiteral("15."));
        settings.set(Key::cbxZeit, QStringLiteral("7"));
        settings.set(Key::Stacking, QStringLiteral("0"));
        window = new ConDataWindow(log, boxes, clock, settings);
        TickFigures figures;
        const BillingPeriod period = billingPeriodFor(kLastDay, 15);
        figures.periodStart = period.periodStart;
        figures.periodEnd = period.periodEnd;
        window->showFigures(figures);
    }
    ~Viewer() { delete window; }
    QTableView* grid() { return window->findChild<QTableView*>(QStringLiteral("grdConData")); }
    QTabWidget* tabs() { return window->findChild<QTabWidget*>(QStringLiteral("tabConData")); }
};

void runSql(benchmark::State& state, const QString& sql)
{
    const QString name = QStringLiteral("bare");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(appPath() + kFile);
        db.open();
        for (auto _ : state) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.exec(sql);
            while (q.next())
                benchmark::DoNotOptimize(q.value(0));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void BM_BareCountSum(benchmark::State& state)
{
    runSql(state, QStringLiteral("SELECT COUNT(*), SUM(Dauer), SUM(VolumenTX), SUM(VolumenRX), SUM(Volumen), "
                                 "SUM(Kosten) FROM tbl_Data"));
}

void BM_BareGroupByDatum(benchmark::State& state)
{
    runSql(state, QStringLiteral("SELECT Datum, SUM(VolumenTX), SUM(VolumenRX) FROM tbl_Data GROUP BY Datum"));
}

// Until the table's first rows and the summary show.
void BM_OpenViewerAll(benchmark::State& state)
{
    Viewer v;
    int rows = 0;
    for (auto _ : state) {
        v.window->showViewer();
        v.grid()->viewport()->grab(); // the visible rows are read and painted
        state.PauseTiming();
        rows = v.window->model().rowCount(); // closing lets go of them
        v.window->close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

// Switching to "Monatsgrafik" for the whole ten years, drawn once.
void BM_ChartTenYears(benchmark::State& state)
{
    Viewer v;
    v.window->showViewer();
    for (auto _ : state) {
        v.tabs()->setCurrentIndex(1);
        v.window->grab();
        state.PauseTiming();
        v.tabs()->setCurrentIndex(0);
        state.ResumeTiming();
    }
    state.counters["days"] = v.window->period().viewDays;
}

// Scrolling the table to row `state.range(0)` (-1: the last) with no page held.
void BM_ScrollTo(benchmark::State& state)
{
    Viewer v;
    v.window->showViewer();
    ConnectionTableModel& model = v.window->model();
    const int row = state.range(0) < 0 ? model.rowCount() - 1 : static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        model.setRows(LogFilter::none(), LogSort{}, model.rowCount());
        state.ResumeTiming();
        v.grid()->scrollTo(model.index(row, 0));
        v.grid()->viewport()->grab();
    }
}

void BM_ResidentGrowth(benchmark::State& state)
{
    Viewer v;
    double before = 0;
    double after = 0;
    for (auto _ : state) {
        before = residentKB();
        v.window->showViewer();
        v.tabs()->setCurrentIndex(1);
        v.window->grab();
        v.tabs()->setCurrentIndex(0);
        v.grid()->scrollToBottom();
        v.grid()->viewport()->grab();
        after = residentKB();
    }
    state.counters["growth_MB"] = (after - before) / 1024.0;
}

// The most the ten-year chart may add to the open viewer's memory, in MB.
constexpr double kChartMemoryTargetMb = 30.0;
double g_chartAddsMb = -1; // not measured

// What the ten-year chart adds to the open viewer's memory: the viewer on its
// table is the yardstick, the same viewer after drawing the chart the figure.
// It runs first, before any other chart has grown the heap, and the heap
// gives back what it holds free before the yardstick is read.
void BM_ChartMemory(benchmark::State& state)
{
    Viewer v;
    double before = 0;
    double after = 0;
    double anonBefore = 0;
    double anonAfter = 0;
    for (auto _ : state) {
        v.window->showViewer();
        v.grid()->viewport()->grab();
        v.window->grab();
        ::malloc_trim(0);
        before = residentKB();
        anonBefore = residentKB("RssAnon:");
        v.tabs()->setCurrentIndex(1);
        v.window->grab();
        after = residentKB();
        anonAfter = residentKB("RssAnon:");
    }
    // Apart: the heap's part, and the files' (libraries, the log's pages).
    state.counters["anon_adds_MB"] = (anonAfter - anonBefore) / 1024.0;
    state.counters["days"] = v.window->period().viewDays;
    state.counters["viewer_MB"] = before / 1024.0;
    state.counters["chart_adds_MB"] = (after - before) / 1024.0;
    g_chartAddsMb = (after - before) / 1024.0;
}

BENCHMARK(BM_ChartMemory)->Iterations(1);
BENCHMARK(BM_BareCountSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenViewerAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareGroupByDatum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChartTenYears)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScrollTo)->Arg(1000)->Arg(-1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResidentGrowth)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir dir;
    g_dir = &dir;
    if (!dir.isValid() || !generateTenYearLog(appPath(), kFile, kRows, kFirstDay, kLastDay))
        return 1;
    RatioReporter reporter({{"BM_OpenViewerAll/real_time", "BM_BareCountSum/real_time", 3.0},
                            {"BM_ChartTenYears/iterations:3/real_time", "BM_BareGroupByDatum/real_time", 5.0},
                            {"BM_ScrollTo/-1/real_time", "BM_ScrollTo/1000/real_time", 2.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_chartAddsMb >= 0) {
        const bool held = g_chartAddsMb <= kChartMemoryTargetMb;
        std::printf("the ten-year chart adds %.1f MB resident to the open viewer (target: at most %.0f MB)%s\n",
                    g_chartAddsMb, kChartMemoryTargetMb, held ? "" : ": MISSED");
        if (!held)
            return 1;
    }
    return 0;
}
