// Uploading a backlog of 10,000 logged connections to the household's server
// against the yardstick of a bare multi-row INSERT of the same rows through
// libpq, in the same run, against the same server (a PostgreSQL 15 cluster of
// the test rig on a Unix socket). The upload adds what keeps it safe: reading
// the rows from the local log, ON CONFLICT DO NOTHING on its key, the batch
// compared with what the server then holds (a row kept under the log's
// identity with other content is a conflict, not an acknowledgement), one
// transaction per batch and the acknowledgement stored after each commit.
// Then the engine's tick with the shared log on against the same tick with it
// off (each tick a display step): the network is off the tick, what is left
// is the household's line of the tooltip.

#include "household/householdlink.h"
#include "household/householdsettings.h"
#include "household/householduploader.h"
#include "log/logdatabase.h"
#include "log/logquery.h"
#include "settings/registry.h"
#include "support/benchsupport.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/testenv.h"
#include "support/loggen.h"
#include "support/logrows.h"
#include "support/pgcluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kBatch = 1000;

PgCluster* g_pg = nullptr;
QString g_conninfo;
QString g_appPath;
QList<ConnectionRecord> g_rows;

void serverSql(const char* sql)
{
    if (!g_pg->sql(QString::fromLatin1(sql)))
        std::fprintf(stderr, "%s\n", qPrintable(g_pg->error()));
}

QByteArray orNull(const std::optional<qint64>& v)
{
    return v ? QByteArray::number(*v) : QByteArray();
}

// The yardstick: the same rows, batches and columns, text parameters, one
// plain INSERT per batch into a table of the same shape, autocommitted.
void BM_BareMultiRowInsert(benchmark::State& state)
{
    PGconn* conn = PQconnectdb(g_conninfo.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        serverSql("TRUNCATE bare");
        state.ResumeTiming();
        for (int first = 0; first < g_rows.size(); first += kBatch) {
            QByteArray sql = "INSERT INTO bare (pc, pc_name, id, datum, beginn, ende, dauer, volumen_tx, volumen_rx, "
                             "volumen, preis_mb, kosten, interface) VALUES ";
            std::vector<QByteArray> params{"6f1c1f0e-8a4e-4c1e-9d3a-0a0b0c0d0e0f", "PC"};
            for (int i = first; i < qMin(first + kBatch, int(g_rows.size())); ++i) {
                const ConnectionRecord& r = g_rows.at(i);
                if (i > first)
                    sql += ',';
                sql += "($1::uuid,$2";
                for (int p = 0; p < 11; ++p)
                    sql += ",$" + QByteArray::number(int(params.size()) + p + 1);
                sql += ')';
                params.push_back(orNull(r.ID));
                params.push_back(logDateText(*r.Datum).toLatin1());
                params.push_back(logTimeText(*r.Beginn).toLatin1());
                params.push_back(logTimeText(*r.Ende).toLatin1());
                params.push_back(orNull(r.Dauer));
                params.push_back(orNull(r.VolumenTX));
                params.push_back(orNull(r.VolumenRX));
                params.push_back(orNull(r.Volumen));
                params.push_back(QByteArray::number(r.PreisMB.value_or(0), 'g', 17));
                params.push_back(QByteArray::number(r.Kosten.value_or(0), 'g', 17));
                params.push_back(r.Interface.value_or(QString()).toUtf8());
            }
            std::vector<const char*> values;
            for (const QByteArray& p : params)
                values.push_back(p.isNull() ? nullptr : p.constData());
            PGresult* res = PQexecParams(conn, sql.constData(), int(values.size()), nullptr, values.data(), nullptr,
                                         nullptr, 0);
            if (PQresultStatus(res) != PGRES_COMMAND_OK)
                state.SkipWithError(PQresultErrorMessage(res));
            PQclear(res);
        }
    }
    PQfinish(conn);
    state.counters["rows"] = kRows;
}

// The uploader from a fresh acknowledgement to all rows acknowledged.
void BM_UploadBacklog(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        serverSql("TRUNCATE pegelwart.verbindungen");
        HouseholdConfig c;
        c.conninfo = g_conninfo;
        c.pcName = QStringLiteral("PC");
        c.logFile = g_appPath + QStringLiteral("icdb.mdb");
        c.registryFolder = g_appPath + QStringLiteral("registry%1").arg(++n); // a fresh acknowledgement
        c.householdKey = householdKey(false);
        c.batchRows = kBatch;
        auto up = std::make_unique<HouseholdUploader>(c);
        if (up->connect() != HouseholdState::Connected) {
            state.SkipWithError("no connection");
            break;
        }
        state.ResumeTiming();
        if (!up->upload(std::nullopt) || up->acknowledged() != kRows)
            state.SkipWithError(qPrintable(up->lastError()));
        state.PauseTiming();
        up.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}

EngineDesk* g_off = nullptr;
EngineDesk* g_on = nullptr;

FakeClock* g_clock = nullptr;

// A tick that moves the figures, so each one is a display step, half a second
// after the last as the program ticks.
void tickWithTraffic(benchmark::State& state, EngineDesk& d)
{
    for (auto _ : state) {
        g_clock->advanceMSecs(500);
        d.traffic(1500, 300);
    }
}

void BM_TickSharedLogOff(benchmark::State& state)
{
    tickWithTraffic(state, *g_off);
}

void BM_TickSharedLogOn(benchmark::State& state)
{
    tickWithTraffic(state, *g_on);
    QCoreApplication::processEvents();
}

BENCHMARK(BM_TickSharedLogOff)->Repetitions(15);
BENCHMARK(BM_TickSharedLogOn)->Repetitions(15);
BENCHMARK(BM_BareMultiRowInsert)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_UploadBacklog)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The two ticks differ by a few percent: their repetitions take turns so
    // that a busy spell of the machine weighs on both alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_household-XXXXXX"));
    PgCluster pg;
    if (!dir.isValid() || !pg.setUp()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(pg.error()));
        return 1;
    }
    g_pg = &pg;
    g_conninfo = pg.conninfo(pg.passFile(QStringLiteral("geheim")));
    g_appPath = dir.path() + QLatin1Char('/');
    if (!generateTenYearLog(g_appPath, QStringLiteral("icdb.mdb"), kRows, QDate(2016, 1, 1), QDate(2026, 12, 31)))
        return 1;
    g_rows = logRows(g_appPath + QStringLiteral("icdb.mdb"));
    {
        // The schema, created by the uploader itself, and the yardstick's table of the same shape.
        HouseholdConfig c;
        c.conninfo = g_conninfo;
        c.logFile = g_appPath + QStringLiteral("icdb.mdb");
        c.registryFolder = g_appPath + QStringLiteral("registry0");
        c.householdKey = householdKey(false);
        HouseholdUploader up(c);
        if (up.connect() != HouseholdState::Connected)
            return 1;
    }
    serverSql("CREATE TABLE bare (LIKE pegelwart.verbindungen INCLUDING ALL); ALTER TABLE bare OWNER TO familie");
    // Two engines, each with a key store and log of its own; the second shares its log.
    FakeClock clock;
    TestEnv envOff;
    EngineDesk off(clock, {adapter(2, QStringLiteral("eth0"))}, MessageBoxes::Answer::No);
    TestEnv envOn;
    {
        Registry hive(AppPaths::fromEnvironment().registryFolder());
        hive.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
        hive.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("HaushaltDB"),
                           RegValue::fromText(g_conninfo));
    }
    EngineDesk on(clock, {adapter(2, QStringLiteral("eth0"))}, MessageBoxes::Answer::No);
    if (!off.core->startUp(QString()) || !on.core->startUp(QString()))
        return 1;
    on.traffic(1000, 0);
    on.core->BackupConnection();
    while (!on.core->household().others())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    g_off = &off;
    g_on = &on;
    g_clock = &clock;

    RatioReporter reporter({{"BM_UploadBacklog", "BM_BareMultiRowInsert", 2.0},
                            {"BM_TickSharedLogOn", "BM_TickSharedLogOff", 1.05}}, [] {
        std::printf("%d rows, batches of %d, PostgreSQL 15 on a Unix socket\n", kRows, kBatch);
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    on.core->shutDown();
    off.core->shutDown();
    g_pg = nullptr;
    return 0;
}
