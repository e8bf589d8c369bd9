// Idle cost of the real program beside the yardstick, side by side in one run:
// both under one X server of their own (Xvfb), their windows shown, Pegelwart
// with its default 500 ms tick, its key store and log prepared in a temporary
// XDG folder. After a warm-up, the CPU time (utime + stime from
// /proc/PID/stat) over the measured span and the resident memory (VmRSS,
// sampled every second) of both, and the ratios; and how often Pegelwart
// replaced its key file meanwhile (an idle line: once in five minutes).
//
// As root both run inside a network namespace whose veth pair carries
// nothing, and Pegelwart meters that pair; without root, the host's first
// adapter, which may carry traffic.
//
// idle_bench [--warmup SECONDS] [--seconds SECONDS] [--shared-log] [--wrap "COMMAND ARGS"]
// (defaults 10 and 60). --wrap starts Pegelwart under COMMAND, such as a
// profiler (scripts/function-order.sh); its figures then mean nothing.

#include "support/benchsupport.h"
#include "support/pgcluster.h"
#include "support/childprocess.h"
#include "common/messageboxes.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"
#include "settings/registry.h"
#include "support/netns.h"
#include "support/xserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// utime + stime in clock ticks; -1 when the process is gone.
qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The name in parentheses may hold blanks; the fields after it are fixed.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong(); // fields 14 and 15 of the line
}

// Time on the CPU in ns, summed over the process's threads from their
// schedstat: the same time as utime + stime, without the clock tick's grain
// (threads that ended before are not counted). -1 when the process is gone.
qint64 cpuNs(qint64 pid)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return -1;
    qint64 sum = 0;
    for (const QString& id : ids) {
        QFile f(tasks.filePath(id) + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            sum += f.readAll().split(' ').first().toLongLong();
    }
    return sum;
}

// VmRSS in kB; -1 when the process is gone.
qint64 rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The files libpq brings into a process: itself and every library it needs
// (ldd's list), by the names of the files themselves, as a process's map
// shows them (libkrb5.so.3.3, not the link libkrb5.so.3).
QStringList libpqLibraries()
{
    const auto fileOf = [](const QString& path) { return QFileInfo(QFileInfo(path).canonicalFilePath()).fileName(); };
    QStringList names;
    QProcess ldconfig;
    ldconfig.start(QStringLiteral("/sbin/ldconfig"), {QStringLiteral("-p")});
    if (!ldconfig.waitForFinished(10000))
        return names;
    QString path;
    for (const QByteArray& line : ldconfig.readAllStandardOutput().split('\n')) {
        if (line.trimmed().startsWith("libpq.so.5 ") && line.contains("x86-64")) {
            path = QString::fromLocal8Bit(line.mid(line.indexOf("=> ") + 3).trimmed());
            break;
        }
    }
    if (path.isEmpty())
        return names;
    names << fileOf(path);
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {path});
    if (!ldd.waitForFinished(10000))
        return names;
    for (const QByteArray& line : ldd.readAllStandardOutput().split('\n')) {
        const qsizetype arrow = line.indexOf("=> ");
        if (arrow < 0)
            continue;
        const QByteArray target = line.mid(arrow + 3).trimmed().split(' ').first();
        if (target.startsWith('/'))
            names << fileOf(QString::fromLocal8Bit(target));
    }
    return names;
}

// The resident kB of each file mapped into a process (smaps), by file name.
std::map<QString, qint64> residentByFile(qint64 pid)
{
    std::map<QString, qint64> kb;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return kb;
    QString file;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // A mapping's first line starts with its address in lower-case hex;
        // the lines of its figures with a capitalised name.
        if ((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            file = fields.size() >= 6 ? QFileInfo(QString::fromLocal8Bit(fields[5])).fileName() : QString();
        } else if (!file.isEmpty() && line.startsWith("Rss:")) {
            kb[file] += line.mid(4).trimmed().split(' ').first().toLongLong();
        }
    }
    return kb;
}

// What libpq and the libraries it needs, where the yardstick does not map
// them as well, keep resident in `pid`, in kB.
qint64 libpqResidentKb(qint64 pid, qint64 yardstickPid, const QStringList& libraries)
{
    const std::map<QString, qint64> own = residentByFile(pid);
    const std::map<QString, qint64> yardstick = residentByFile(yardstickPid);
    qint64 sum = 0;
    for (const auto& [file, kb] : own) {
        if (libraries.contains(file) && !yardstick.count(file))
            sum += kb;
    }
    return sum;
}

struct Sample
{
    QString name;
    std::unique_ptr<QProcess> proc;
    qint64 cpuStart = 0;
    qint64 cpuEnd = 0;
    qint64 nsStart = 0;
    qint64 nsEnd = 0;
    std::vector<qint64> rss;
};

bool prepareProgramFiles(const AppPaths& paths, int adapChoice, const QString& sharedLog)
{
    Registry reg(paths.registryFolder());
    if (!reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()) ||
        !reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("AdapChoice"),
                           RegValue::fromText(QString::number(adapChoice))) ||
        !reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("HaushaltDB"),
                           RegValue::fromText(sharedLog)))
        return false;
    AnswerYes boxes;
    LogDatabase log(boxes);
    log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
    const bool ok = !log.dbMissing();
    log.CloseLogDatabase();
    return ok;
}

int run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int warmup = 10;
    int seconds = 60;
    bool sharedLog = false;
    QStringList wrap;
    QStringList args = QCoreApplication::arguments();
    sharedLog = args.removeAll(QStringLiteral("--shared-log")) > 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--warmup"))
            warmup = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--wrap"))
            wrap = args[i + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    if (seconds < 1 || warmup < 0) {
        std::fprintf(stderr, "usage: idle_bench [--warmup SECONDS] [--seconds SECONDS] [--shared-log] [--wrap \"COMMAND ARGS\"]\n");
        return 2;
    }
    // With --shared-log, Pegelwart logs to a household server of the rig's own as well.
    std::unique_ptr<PgCluster> pg;
    QString conninfo;
    if (sharedLog) {
        pg = std::make_unique<PgCluster>();
        if (!pg->setUp()) {
            std::fprintf(stderr, "no server: %s\n", qPrintable(pg->error()));
            return 1;
        }
        // As a household's server is reached: over the network, encrypted.
        conninfo = pg->conninfo(pg->passFile(QStringLiteral("geheim")), true);
    }

    // Pegelwart's files, found through the XDG variables only.
    QTemporaryDir dir;
    const QString runtime = dir.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const AppPaths paths{dir.path() + QStringLiteral("/config"), dir.path() + QStringLiteral("/data"),
                         runtime};
    int adapChoice = 1;
    const auto ns = NetNs::fromEnvironment();
    if (ns) {
        NetlinkIfTableSource source;
        IfTable table;
        if (ReadIfTable(source, table))
            adapChoice = int(table.findByDescription(ns->ifName()));
    }
    if (adapChoice < 1 || !prepareProgramFiles(paths, adapChoice, conninfo)) {
        std::fprintf(stderr, "cannot prepare the key store and the log in %s\n", qPrintable(dir.path()));
        return 1;
    }

    XServer x;
    QString error;
    if (!x.start({}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString display = x.display();

    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), paths.configHome);
    env.insert(QStringLiteral("XDG_DATA_HOME"), paths.dataHome);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), paths.runtimeDir);

    Sample samples[2];
    samples[0].name = QStringLiteral("pegelwart");
    samples[1].name = QStringLiteral("bare_tray_app");
    const QString programs[2] = {QStringLiteral(PEGELWART_EXE), QStringLiteral(BARE_TRAY_APP_EXE)};
    for (int i = 0; i < 2; ++i) {
        samples[i].proc = std::make_unique<QProcess>();
        QProcess& p = *samples[i].proc;
        p.setChildProcessModifier(dieWithParent);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        if (i == 0 && !wrap.isEmpty())
            p.start(wrap.first(), wrap.mid(1) << programs[i]);
        else
            p.start(programs[i], {});
        if (!p.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(programs[i]));
            return 1;
        }
    }

    QThread::sleep(unsigned(warmup));
    QElapsedTimer span;
    span.start();
    for (Sample& s : samples) {
        s.cpuStart = cpuTicks(s.proc->processId());
        s.nsStart = cpuNs(s.proc->processId());
    }
    // Each replacement of the key file is a new file: its inode changes.
    const QByteArray keyFile = QFile::encodeName(
        Registry(paths.registryFolder()).keyFile(RegRoot::HKEY_LOCAL_MACHINE, programKey()));
    const auto keyInode = [&keyFile]() -> quint64 {
        struct stat st = {};
        return ::stat(keyFile.constData(), &st) == 0 ? quint64(st.st_ino) : 0;
    };
    quint64 inode = keyInode();
    int keyWrites = 0;
    for (int second = 1; second <= seconds; ++second) {
        QThread::msleep(ulong(std::max<qint64>(0, second * 1000 - span.elapsed())));
        for (Sample& s : samples)
            s.rss.push_back(rssKb(s.proc->processId()));
        if (const quint64 now = keyInode(); now != inode) {
            inode = now;
            ++keyWrites;
        }
    }
    for (Sample& s : samples) {
        s.cpuEnd = cpuTicks(s.proc->processId());
        s.nsEnd = cpuNs(s.proc->processId());
    }
    const qint64 libpqKb =
        sharedLog ? libpqResidentKb(samples[0].proc->processId(), samples[1].proc->processId(), libpqLibraries()) : 0;
    const double elapsed = double(span.elapsed()) / 1000.0;

    const double tick = double(::sysconf(_SC_CLK_TCK));
    double cpu[2];
    double cpuFine[2];
    double rssMean[2];
    std::printf("idle over %.1f s after a %d s warm-up: windows shown under Xvfb %s, no traffic%s\n", elapsed,
                warmup, qPrintable(display),
                ns ? " (quiet veth pair in a network namespace)" : " (host's first adapter)");
    if (sharedLog)
        std::printf("Pegelwart with its shared household log on (PostgreSQL 15 over TCP, sslmode=require)\n");
    std::printf("%-14s %10s %8s %18s %22s\n", "", "CPU s", "CPU %", "schedstat CPU s", "VmRSS MB mean / max");
    for (int i = 0; i < 2; ++i) {
        Sample& s = samples[i];
        if (s.cpuStart < 0 || s.cpuEnd < 0 || s.nsStart < 0 || s.nsEnd < 0 ||
            std::count(s.rss.begin(), s.rss.end(), -1) > 0) {
            std::fprintf(stderr, "%s ended during the measurement\n", qPrintable(s.name));
            return 1;
        }
        cpu[i] = double(s.cpuEnd - s.cpuStart) / tick;
        cpuFine[i] = double(s.nsEnd - s.nsStart) / 1e9;
        double sum = 0;
        for (qint64 kb : s.rss)
            sum += double(kb);
        rssMean[i] = sum / double(s.rss.size()) / 1024.0;
        std::printf("%-14s %10.2f %8.3f %18.4f %15.1f / %.1f\n", qPrintable(s.name), cpu[i],
                    100.0 * cpu[i] / elapsed, cpuFine[i], rssMean[i],
                    double(*std::max_element(s.rss.begin(), s.rss.end())) / 1024.0);
    }
    if (cpu[1] > 0)
        std::printf("pegelwart / bare_tray_app: CPU %.2f (target: at most 0.30)", cpu[0] / cpu[1]);
    else
        std::printf("pegelwart / bare_tray_app: CPU n/a (the yardstick used no measurable CPU)");
    std::printf(", VmRSS %.2f (target: at most 1.20)\n", rssMean[0] / rssMean[1]);
    if (sharedLog) {
        // The memory target leaves out what the server's client library maps.
        const double libpqMb = double(libpqKb) / 1024.0;
        std::printf("libpq and the libraries it needs (the yardstick maps none of them): %.1f MB resident\n",
                    libpqMb);
        std::printf("pegelwart without them / bare_tray_app: VmRSS %.2f (target: at most 1.20)\n",
                    (rssMean[0] - libpqMb) / rssMean[1]);
    }
    if (cpuFine[1] > 0)
        std::printf("pegelwart / bare_tray_app by schedstat: CPU %.2f\n", cpuFine[0] / cpuFine[1]);
    std::printf("clock tick %.0f Hz: CPU figures are exact to %.0f ms\n", tick, 1000.0 / tick);
    std::printf(
        "key file replaced %d times (at most once a second counted; a backup at every 10 s would be %d)\n",
        keyWrites, int(elapsed / 10.0));

    for (Sample& s : samples) {
        s.proc->terminate();
        // A profiler writes what it gathered as the program ends.
        if (!s.proc->waitForFinished(wrap.isEmpty() ? 10000 : 120000))
            s.proc->kill();
    }
    x.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return NetNs::runInside(argc, argv, run);
}
