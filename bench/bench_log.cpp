// The connection log at 1,000,000 rows over ten years: opening it and summing
// today and the billing period with SQL, against reading every row into
// memory; and recording one connection, committed and durable.

#include "support/benchsupport.h"
#include "support/loggen.h"
#include "common/messageboxes.h"
#include "log/logdatabase.h"
#include "log/recording.h"
#include "log/totals.h"
#include "common/meterstate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kRows = 1'000'000;
const QDate kFirstDay(2016, 1, 1);
const QDate kLastDay(2025, 12, 31);
const QDate kToday(2025, 6, 20);
const QString kAbTag = QStringLiteral("15.");
const QString kFile = QStringLiteral("icdb.mdb");

// Set in main before the log is generated; appPath dereferences it.
QTemporaryDir* g_dir = nullptr;

QString appPath()
{
    return g_dir->path() + QLatin1Char('/');
}

bool generateLog()
{
    return generateTenYearLog(appPath(), kFile, kRows, kFirstDay, kLastDay);
}

// (a) What the start-up does: open the log, sum today and the billing period.
void BM_OpenAndTotals(benchmark::State& state)
{
    AnswerYes boxes;
    LogTotals day;
    LogTotals mon;
    for (auto _ : state) {
        // The log is constructed and opened inside every iteration, so opening is part of what is
        // measured, as it is at start-up.
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath(), kFile);
        // Filled in by LoadPeriodTotals and otherwise unused here.
        BillingPeriod period;
        LoadDayTotals(log, kToday, day);
        LoadPeriodTotals(log, kToday, kAbTag, mon, period);
        log.CloseLogDatabase();
        benchmark::DoNotOptimize(day);
        benchmark::DoNotOptimize(mon);
    }
    // Both counters come from the last iteration. The file size is divided by 1048576, so the
    // label's MB means MiB.
    state.counters["monVol_GB"] = static_cast<double>(mon.Vol) / 1e9;
    state.counters["file_MB"] = static_cast<double>(QFileInfo(appPath() + kFile).size()) / 1048576.0;
}

// (b) Every row read into memory first, then summed there.
void BM_ReadEveryRow(benchmark::State& state)
{
    AnswerYes boxes;
    const BillingPeriod period = billingPeriodFor(kToday, 15);
    std::size_t rows = 0;
    for (auto _ : state) {
        LogDatabase log(boxes);
        // The log is opened as in (a), so this pass pays the same opening cost, although its rows
        // are read through a separate Qt connection below.
        log.OpenLogDatabase(appPath(), kFile);
        std::vector<ConnectionRecord> all;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("every-row"));
            db.setDatabaseName(appPath() + kFile);
            db.open();
            QSqlQuery q(db);
            // Forward-only keeps Qt from caching rows already stepped past.
            q.setForwardOnly(true);
            q.exec(QLatin1String("SELECT ") + logFieldList() + QLatin1String(" FROM tbl_Data ORDER BY ID"));
            while (q.next())
                all.push_back(LogDatabase::recordFrom(q));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("every-row"));
        LogTotals day;
        LogTotals mon;
        for (const auto& r : all) {
            // Rows without a date count toward neither total.
            if (!r.Datum)
                continue;
            for (LogTotals* t : {&day, &mon}) {
                // The day test is equality with kToday; the period test includes both its first
                // and last day.
                const bool in = t == &day ? *r.Datum == kToday
                                          : period.periodStart <= *r.Datum && *r.Datum <= period.periodEnd;
                if (!in)
                    continue;
                t->Dauer += r.Dauer.value_or(0);
                t->VolTX += r.VolumenTX.value_or(0);
                t->VolRX += r.VolumenRX.value_or(0);
                t->Vol += r.Volumen.value_or(0);
                t->Costs += r.Kosten.value_or(0.0);
            }
        }
        // Reports the row count from the last pass.
        rows = all.size();
        log.CloseLogDatabase();
        benchmark::DoNotOptimize(day);
        benchmark::DoNotOptimize(mon);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// (c) One finished connection, committed and synced to the disk.
void BM_SaveConnection(benchmark::State& state)
{
    AnswerYes boxes;
    LogDatabase log(boxes);
    log.OpenLogDatabase(appPath(), kFile);
    MeterState s;
    s.conStartDate = QDate(2030, 1, 1); // outside the days the other benchmarks sum
    s.conStartTime = QTime(10, 0, 0);
    s.conEndDate = s.conStartDate;
    s.conEndTime = QTime(11, 0, 0);
    s.conVolRX = 123'456'789;
    s.conVolTX = 12'345'678;
    s.conMBCharged = 20.5;
    s.conIf = QStringLiteral("eth0");
    // Each iteration records the same connection again, with the price text "0,015".
    for (auto _ : state) {
        if (!SaveConnection(log, s, QStringLiteral("0,015"), boxes))
            state.SkipWithError("SaveConnection failed");
    }
}

BENCHMARK(BM_OpenAndTotals)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each pass reads all 1,000,000 rows into memory, so it is held to three iterations.
BENCHMARK(BM_ReadEveryRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveConnection)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir dir;
    g_dir = &dir;
    if (!dir.isValid() || !generateLog())
        return 1;
    RatioReporter reporter({{"BM_ReadEveryRow", "BM_OpenAndTotals", 20.0, true}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
