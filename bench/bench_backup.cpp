// One backup of the running connection with all seven values changed, against
// one single-value write of the key store: both are one replacement of the
// key's file, so the backup should cost little more than the single write.
// The key store lives in a temporary XDG folder on the disk under test.

#include "common/clock.h"
#include "common/meterstate.h"
#include "common/paths.h"
#include "log/backup.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Moves on a second at each reading, so lastDate/lastTime change every backup.
class SteppingClock final : public Clock
{
public:
    QDateTime now() const override { return m_start.addSecs(++m_offset); }
    qint64 bootMsecs() const override { return m_offset * 1000; }

private:
    QDateTime m_start = QDateTime(QDate(2026, 12, 17), QTime(12, 0, 0));
    mutable qint64 m_offset = 0;
};

struct Store
{
    AnswerYes boxes;
    Registry registry{AppPaths::fromEnvironment().registryFolder()};
    AppRegistry app{registry, boxes};

    Store()
    {
        registry.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
        // A key as full as a real one: the settings beside the backup.
        Settings settings;
        settings.set(Key::PreisMB, QStringLiteral("0,0900"));
        for (const char* name : {"GrundGeb", "PreisMB", "FreiVol", "AbTag", "BAKInt", "ReadIfInt", "AdapChoice",
                                 "AdapName", "TimeSync", "TimeServer", "Titlebar", "appExitOK", "firstDate",
                                 "firstTime", "logLastID"})
            app.SaveAppValue(QString::fromLatin1(name), QStringLiteral("1"));
    }
};

Store* g_store = nullptr;

void BM_SingleValueWrite(benchmark::State& state)
{
    qint64 n = 0;
    for (auto _ : state)
        g_store->app.SaveAppValue(QStringLiteral("lastVol"), QString::number(++n));
}

void BM_BackupAllChanged(benchmark::State& state)
{
    MeterState meter;
    meter.conIf = QStringLiteral("eth0");
    Settings settings;
    settings.set(Key::PreisMB, QStringLiteral("0,0900"));
    SteppingClock clock;
    for (auto _ : state) {
        meter.conVolRX += 1500;
        meter.conVolTX += 700;
        meter.conMBCharged = double(meter.conVolRX + meter.conVolTX) / (1024.0 * 1024.0);
        meter.conIf = meter.conIf == QLatin1String("eth0") ? QStringLiteral("eth1") : QStringLiteral("eth0");
        BackupConnection(meter, settings, clock, g_store->app);
    }
}

// For comparison: the same seven values written one replacement each.
void BM_SevenSingleWrites(benchmark::State& state)
{
    qint64 n = 0;
    for (auto _ : state) {
        ++n;
        for (const char* name : {"lastVolRX", "lastVolTX", "lastVol", "lastCosts", "lastDate", "lastTime", "lastIf"})
            g_store->app.SaveAppValue(QString::fromLatin1(name), QString::number(n));
    }
}

BENCHMARK(BM_SingleValueWrite)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_BackupAllChanged)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_SevenSingleWrites)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_backup-XXXXXX"));
    if (!dir.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Store store;
    g_store = &store;
    RatioReporter reporter({{"BM_BackupAllChanged", "BM_SingleValueWrite", 1.5},
                            {"BM_SevenSingleWrites", "BM_SingleValueWrite"}},
                           [] { std::printf("key store on the current folder's disk\n"); });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_store = nullptr;
    return 0;
}
