// Start-up of the real program to its shown main window, with an empty log
// and with a log of 1,000,000 rows over the ten years up to today. An X client of its own
// watches the root window of an Xvfb for the MapNotify of the top-level
// named "Pegelwart"; the time runs from just before the program is started.
// Every run ends the program with SIGTERM, so the next start makes no restore
// offer. One unmeasured start per log warms the caches; the measured runs
// alternate between the two logs. Prints every run, the medians and the ratio.
//
// bench_startup [--runs N]   (default 9 per log)

#include "support/benchsupport.h"
#include "support/childprocess.h"
#include "common/messageboxes.h"
#include "common/paths.h"
#include "log/logdatabase.h"
#include "support/xserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <xcb/xcb.h>

namespace {

constexpr int kRows = 1'000'000;

// One user of the program: XDG folders, an empty log created the program's way.
struct Home
{
    QTemporaryDir dir;
    AppPaths paths;

    bool create()
    {
        if (!dir.isValid())
            return false;
        const QString runtime = dir.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        paths = {dir.path() + QStringLiteral("/config"), dir.path() + QStringLiteral("/data"), runtime};
        AnswerYes boxes;
        LogDatabase log(boxes);
        log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
        const bool ok = !log.dbMissing();
        log.CloseLogDatabase();
        return ok;
    }
    QString logFile() const { return paths.appPath() + QStringLiteral("icdb.mdb"); }
};

// 1,000,000 connections, evenly over the ten years up to today (so today and
// the billing period have their share of rows), in one statement.
bool fillLog(const QString& file)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(
                QStringLiteral(
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1) "
                    "INSERT INTO tbl_Data (Datum, Beginn, Ende, Dauer, VolumenTX, VolumenRX, Volumen, "
                    "PreisMB, "
                    "Kosten, Interface) "
                    "SELECT date('now', 'localtime', '-3652 days', '+' || (i * 3653 / %1) || ' days'), "
                    "time(i * 7919 % 82800, 'unixepoch'), time(i * 7919 % 82800 + i % 3600, 'unixepoch'), "
                    "i % 3600, i * 48271 % 50000000, i * 16807 % 500000000, "
                    "i * 48271 % 50000000 + i * 16807 % 500000000, 0.015, "
                    "((i * 48271 % 50000000 + i * 16807 % 500000000) / 1048576) * 0.015, 'eth0' FROM n")
                    .arg(kRows));
            if (!ok)
                std::fprintf(stderr, "filling the log failed: %s\n", qPrintable(q.lastError().text()));
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// Watches the X server's root window for top-levels being mapped.
class MapWatcher
{
public:
    ~MapWatcher()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool connect(const QString& display)
    {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_c))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        xcb_flush(m_c);
        return true;
    }
    // Drops the events of earlier runs.
    void drain()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
            std::free(e);
    }
    // True once a top-level named `name` is mapped; false after `timeoutMs`.
    bool waitForMapped(const QByteArray& name, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                bool found = false;
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    found = !map->override_redirect && windowName(map->window) == name;
                }
                std::free(e);
                if (found)
                    return true;
            }
            if (xcb_connection_has_error(m_c))
                return false;
            const qint64 left = timeoutMs - t.elapsed();
            if (left <= 0)
                return false;
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    QByteArray property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
    {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, prop, type, 0, 256), nullptr);
        QByteArray value;
        if (r)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                               xcb_get_property_value_length(r));
        std::free(r);
        return value;
    }
    QByteArray windowName(xcb_window_t w)
    {
        const QByteArray net = property(w, m_netWmName, m_utf8);
        return net.isEmpty() ? property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : net;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8 = XCB_ATOM_NONE;
};

// Milliseconds from the start to the main window being mapped; nothing on failure.
std::optional<double> timeStartUp(const Home& home, const XServer& x, MapWatcher& watcher)
{
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.paths.configHome);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.paths.dataHome);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.paths.runtimeDir);

    QProcess p;
    p.setChildProcessModifier(dieWithParent);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    watcher.drain();
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(PEGELWART_EXE), {});
    const bool mapped = watcher.waitForMapped("Pegelwart", 60000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    p.terminate();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (!mapped || p.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "the program did not show its window or did not end cleanly\n");
        return std::nullopt;
    }
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 9;
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--runs"))
        runs = args[2].toInt();
    if (runs < 1) {
        std::fprintf(stderr, "usage: bench_startup [--runs N]\n");
        return 2;
    }

    Home empty;
    Home full;
    QElapsedTimer fillTime;
    fillTime.start();
    if (!empty.create() || !full.create() || !fillLog(full.logFile()))
        return 1;
    std::printf("log of %d rows: %.1f MB, made in %.1f s\n", kRows,
                double(QFileInfo(full.logFile()).size()) / 1048576.0, double(fillTime.elapsed()) / 1000.0);

    XServer x;
    QString error;
    MapWatcher watcher;
    if (!x.start({}, &error) || !watcher.connect(x.display())) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(error));
        return 1;
    }

    // Warm-up: first starts write the default settings and fill the caches.
    if (!timeStartUp(empty, x, watcher) || !timeStartUp(full, x, watcher))
        return 1;
    std::vector<double> times[2];
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            const auto ms = timeStartUp(which == 0 ? empty : full, x, watcher);
            if (!ms)
                return 1;
            times[which].push_back(*ms);
        }
    }
    const char* names[2] = {"empty log", "1,000,000 rows"};
    for (int which = 0; which < 2; ++which) {
        std::printf("%-15s ms:", names[which]);
        for (double ms : times[which])
            std::printf(" %.1f", ms);
        std::printf("  median %.1f\n", median(times[which]));
    }
    std::printf("start-up with 1,000,000 rows / with an empty log: %.2f (target: at most 1.50)\n",
                median(times[1]) / median(times[0]));
    x.stop();
    return 0;
}
