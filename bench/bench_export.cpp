// The command line on the 1,000,000-row ten-year log: --export csv of every
// row against sqlite3 -csv of the same query (target at most 2x), the peak
// memory of the export at 100,000 and at 1,000,000 rows (target within 10 %),
// and --summary against a bare SELECT SUM over the billing period (target at
// most 2x). The exports run as processes with their output to /dev/null.

#include "support/benchsupport.h"
#include "support/loggen.h"
#include "common/textforms.h"
#include "log/totals.h"
#include "report/reportinputs.h"
#include "report/reportlog.h"
#include "report/summary.h"
#include "settings/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// The parent's environment, which run copies into each spawned child after dropping the two XDG
// variables it replaces.
extern char** environ;

namespace {

// The timed benchmarks all use the full log; the smaller one only serves the peak-memory
// comparison in main.
constexpr int kRows = 1'000'000;
constexpr int kSmallRows = 100'000;
const QString kFile = QStringLiteral("icdb.mdb");

// Set in main before any benchmark runs, and dereferenced by the helpers below. Each row count
// gets its own home: for example, logFile(100000) is <tmp>/home-100000/data/pegelwart/icdb.mdb.
QTemporaryDir* g_dir = nullptr;

QString home(int rows)
{
    return g_dir->path() + QStringLiteral("/home-%1").arg(rows);
}
QString dataHome(int rows)
{
    return home(rows) + QStringLiteral("/data");
}
QString logFile(int rows)
{
    return dataHome(rows) + QStringLiteral("/pegelwart/") + kFile;
}

QDate today()
{
    return QDate::currentDate();
}

// Ten years up to today, so the billing period and today hold rows.
bool generate(int rows)
{
    const QString appPath = dataHome(rows) + QStringLiteral("/pegelwart/");
    QDir().mkpath(appPath);
    // The config folder is created empty so that the XDG_CONFIG_HOME handed to each child already
    // exists.
    QDir().mkpath(home(rows) + QStringLiteral("/config"));
    return generateTenYearLog(appPath, kFile, rows, today().addYears(-10), today());
}

// The date bounds cover every date, matching the --from 1900-01-01 given to the export, and the
// rows come ordered by date, then ID.
const char* const kQuery = "SELECT ID, Datum, Beginn, Ende, Dauer, VolumenTX, VolumenRX, Volumen, PreisMB, Kosten, "
                           "Interface FROM tbl_Data WHERE Datum >= '1900-01-01' AND Datum <= '9999-12-31' "
                           "ORDER BY Datum, ID";

// ok is set only when the child exits normally with status 0. maxRssKiB is the peak resident size
// that wait4 reports for that child, and stays 0 if spawning or waiting fails.
struct Finished
{
    bool ok = false;
    long maxRssKiB = 0;
};

// Runs `argv` with the XDG folders of `rows`' home, its output to /dev/null.
Finished run(const std::vector<std::string>& args, int rows)
{
    // Any inherited XDG_DATA_HOME or XDG_CONFIG_HOME is dropped so that only the pair pushed below
    // reaches the child; rfind(prefix, 0) acts as a starts-with test.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        if (var.rfind("XDG_DATA_HOME=", 0) != 0 && var.rfind("XDG_CONFIG_HOME=", 0) != 0)
            env.push_back(var);
    }
    env.push_back("XDG_DATA_HOME=" + dataHome(rows).toStdString());
    env.push_back("XDG_CONFIG_HOME=" + (home(rows) + QStringLiteral("/config")).toStdString());
    // argv and envp point into the strings of args and env, so those must live until the spawn
    // returns, which they do as locals of this function.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected to /dev/null; stderr stays on the terminal, so a failing
    // child's messages still show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Finished f;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program itself.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 blocks until this child ends, then reaps it and reports its own resource usage. A
        // failed wait leaves ok false.
        if (::wait4(pid, &status, 0, &usage) == pid) {
            f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            f.maxRssKiB = usage.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return f;
}

std::vector<std::string> exportArgs()
{
    return {PEGELWART_EXE, "--export", "csv", "--from", "1900-01-01"};
}

void BM_ExportCsv(benchmark::State& state)
{
    for (auto _ : state) {
        // Each of the three iterations spawns a whole process, so the measured time includes
        // start-up as well as writing the CSV.
        if (!run(exportArgs(), kRows).ok)
            state.SkipWithError("pegelwart --export csv failed");
    }
}

// The yardstick: SQLite's own shell writing the same rows as CSV.
void BM_Sqlite3Csv(benchmark::State& state)
{
    const std::string file = logFile(kRows).toStdString();
    for (auto _ : state) {
        if (!run({"/usr/bin/sqlite3", "-readonly", "-csv", "-header", file, kQuery}, kRows).ok)
            state.SkipWithError("sqlite3 failed");
    }
}

// What --summary does inside the process: read the key store, open the log
// read-only, sum today and the billing period, word the figures.
void BM_Summary(benchmark::State& state)
{
    // This is the same config folder that run hands to the child as XDG_CONFIG_HOME, so the
    // in-process summary reads the same key store that --summary would.
    const Registry registry(home(kRows) + QStringLiteral("/config/pegelwart/registry"));
    qsizetype size = 0;
    for (auto _ : state) {
        QString error;
        const auto inputs = readReportInputs(registry, false, &error);
        ReportLog log;
        if (!inputs || !log.open(logFile(kRows), &error)) {
            state.SkipWithError("open failed");
            // The loop is left after SkipWithError, since the inputs or the log would fail the
            // same way on every later pass.
            break;
        }
        const auto summary = computeSummary(log, *inputs, QDateTime::currentDateTime(), &error);
        if (!summary) {
            state.SkipWithError("summary failed");
            break;
        }
        size = summaryText(*summary).size();
        benchmark::DoNotOptimize(size);
    }
}

// The yardstick: a read-only connection and one bare SELECT SUM over the period.
void BM_BareSum(benchmark::State& state)
{
    const BillingPeriod period = billingPeriodFor(today(), 1);
    qint64 sum = 0;
    for (auto _ : state) {
        {
            // The connection lives in its own scope so that db and q are destroyed before
            // removeDatabase, which Qt warns about while a connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            db.setDatabaseName(logFile(kRows));
            db.open();
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT SUM(Volumen) FROM tbl_Data WHERE Datum >= ? AND Datum <= ?"));
            q.addBindValue(period.periodStart.toString(Qt::ISODate));
            q.addBindValue(period.periodEnd.toString(Qt::ISODate));
            q.exec();
            if (q.next())
                sum = q.value(0).toLongLong();
            q.finish();
            db.close();
        }
        // Removing the connection on every iteration makes each pass pay for a fresh read-only
        // open, just as BM_Summary opens its log anew.
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
        benchmark::DoNotOptimize(sum);
    }
}

// The whole program against the shell, for the record: start-up included.
void BM_SummaryProcess(benchmark::State& state)
{
    for (auto _ : state) {
        if (!run({PEGELWART_EXE, "--summary"}, kRows).ok)
            state.SkipWithError("pegelwart --summary failed");
    }
}

void BM_Sqlite3SumProcess(benchmark::State& state)
{
    const BillingPeriod period = billingPeriodFor(today(), 1);
    // The shell takes no bound parameters, so the ISO dates are spliced into the text, quoted as
    // kQuery quotes its bounds.
    const std::string sql = "SELECT SUM(Volumen) FROM tbl_Data WHERE Datum >= '" +
                            period.periodStart.toString(Qt::ISODate).toStdString() + "' AND Datum <= '" +
                            period.periodEnd.toString(Qt::ISODate).toStdString() + "'";
    const std::string file = logFile(kRows).toStdString();
    for (auto _ : state) {
        if (!run({"/usr/bin/sqlite3", "-readonly", file, sql}, kRows).ok)
            state.SkipWithError("sqlite3 failed");
    }
}

// These use real time because the work runs in child processes, which the benchmark's own CPU
// clock does not count. The process benchmarks are held to fixed iteration counts.
BENCHMARK(BM_Sqlite3Csv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sqlite3SumProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SummaryProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir dir;
    g_dir = &dir;
    // Both logs are generated before any run, since the memory check below needs the small one as
    // well.
    if (!dir.isValid() || !generate(kRows) || !generate(kSmallRows))
        return 1;

    // Memory stays flat: the rows stream through, none are kept.
    const auto rss = [](int rows) {
        // best keeps the lowest peak of three runs, with 0 meaning no reading yet. Any failed run
        // yields -1 for that size.
        long best = 0;
        for (int i = 0; i < 3; ++i) {
            const Finished f = run(exportArgs(), rows);
            if (!f.ok)
                return -1L;
            best = best == 0 ? f.maxRssKiB : std::min(best, f.maxRssKiB);
        }
        return best;
    };
    const long small = rss(kSmallRows);
    const long large = rss(kRows);
    const auto preamble = [small, large] {
        // For example, 20000 KiB at the small size and 21000 KiB at the large one prints +5.0 %. A
        // small reading of 0 or less prints 0.0 instead of dividing.
        std::printf("peak RSS of --export csv: %ld KiB at %d rows, %ld KiB at %d rows: %+.1f %% (target: within "
                    "10 %%)\n",
                    small, kSmallRows, large, kRows, small > 0 ? 100.0 * double(large - small) / double(small) : 0.0);
    };
    RatioReporter reporter({{"BM_ExportCsv", "BM_Sqlite3Csv", 2.0, false},
                            {"BM_Summary", "BM_BareSum", 2.0, false},
                            {"BM_SummaryProcess", "BM_Sqlite3SumProcess", 0.0, false}},
                           preamble);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
