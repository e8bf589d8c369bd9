// The real program killed again and again: under its own X server, inside a
// network namespace whose veth pair carries only the bytes the test pushes,
// it is started, fed traffic and line drops (the interface deleted and
// created anew), and sent SIGKILL at a random moment; each next start's
// restore question is answered Yes. At the end a clean exit, then the log
// must hold what the kernel counted, less at most the traffic of one backup
// interval per kill, with no row twice and no negative duration.
//
// PEGELWART_KILL_SEED sets the random seed (printed at the start),
// PEGELWART_KILLS the number of kills (at least 30).
// Needs root, iproute2, Xvfb and xdotool; skips without them.

#include "common/paths.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/logrows.h"
#include "support/netns.h"
#include "support/programprocess.h"
#include "support/testenv.h"
#include "support/xdotool.h"
#include "support/xserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <memory>

namespace {

constexpr int kBackupSecs = 2;
// A kill loses what came after the last backup: traffic of the last backup
// interval and a tick before it.
constexpr qint64 kLossWindowMs = kBackupSecs * 1000 + 1000;
constexpr int kStepMs = 150;

// When the connection in the key began; invalid when it holds none.
QDateTime storedStart(const AppPaths& paths)
{
    return QDateTime(QDate::fromString(programValue(paths, QStringLiteral("firstDate")), QStringLiteral("dd.MM.yyyy")),
                     QTime::fromString(programValue(paths, QStringLiteral("firstTime")), QStringLiteral("HH:mm:ss")));
}

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

} // namespace

class TstKillCampaign : public QObject
{
    Q_OBJECT

private slots:
    void killedAtRandomMoments();

private:
    // Pushes random traffic both ways; remembers when, for the loss allowed at a kill.
    bool pushSome();
    bool dropLine();
    quint64 kernelBytes() const;

    std::unique_ptr<NetNs> m_ns;
    std::unique_ptr<XServer> m_x;
    std::unique_ptr<XDoTool> m_user;
    std::unique_ptr<ProgramProcess> m_program;
    QRandomGenerator m_rng;
    QElapsedTimer m_clock;
    std::deque<std::pair<qint64, qint64>> m_pushes;  // (ms, bytes) since the last kill
    qint64 m_pushed = 0;
    quint64 m_kernelBefore = 0;  // counted by interfaces since deleted
    qint64 m_lastPushMs = -1000000;
};

bool TstKillCampaign::pushSome()
{
    const quint64 in = 1000 + m_rng.bounded(120000);
    const quint64 out = 1000 + m_rng.bounded(30000);
    QString error;
    if (!m_ns->pushBytes(in, NetNs::Direction::In, &error) || !m_ns->pushBytes(out, NetNs::Direction::Out, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    m_lastPushMs = m_clock.elapsed();
    m_pushes.emplace_back(m_lastPushMs, qint64(in + out));
    m_pushed += qint64(in + out);
    return true;
}

// The tool logs a dropped connection with the volumes of its last tick: the
// drop comes a few ticks after the last bytes.
bool TstKillCampaign::dropLine()
{
    const qint64 quiet = m_lastPushMs + 1200 - m_clock.elapsed();
    if (quiet > 0)
        QTest::qWait(int(quiet));
    m_kernelBefore += kernelBytes();
    QString error;
    if (!m_ns->recreateVeth(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

quint64 TstKillCampaign::kernelBytes() const
{
    return m_ns->counter(m_ns->ifName(), QStringLiteral("rx_bytes"))
           + m_ns->counter(m_ns->ifName(), QStringLiteral("tx_bytes"));
}

void TstKillCampaign::killedAtRandomMoments()
{
    m_ns = NetNs::fromEnvironment();
    if (const QString why = e2eUnavailableReason(m_ns.get()); !why.isEmpty())
        QSKIP(qPrintable(why));

    const quint32 seed = quint32(envInt("PEGELWART_KILL_SEED", int(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff)));
    const int kills = std::max(30, envInt("PEGELWART_KILLS", 32));
    qInfo("seed %u (PEGELWART_KILL_SEED), %d kills", seed, kills);
    m_rng.seed(seed);

    m_x = std::make_unique<XServer>();
    QString error;
    QVERIFY2(m_x->start({}, &error), qPrintable(error));
    m_user = std::make_unique<XDoTool>(m_x->environment());
    TestEnv env;
    QFile::setPermissions(env.runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const AppPaths paths = AppPaths::fromEnvironment();
    m_program = std::make_unique<ProgramProcess>(*m_x, QStringLiteral(PEGELWART_EXE),
                                                 env.root() + QStringLiteral("/pegelwart.out"));

    // The pair's adapter by name, backups every two seconds; the log created beforehand.
    QVERIFY(prepareProgramFiles(*m_ns, paths, {{QStringLiteral("BAKInt"), QString::number(kBackupSecs)}}, true) > 0);
    const QString logFile = paths.appPath() + QStringLiteral("icdb.mdb");
    m_kernelBefore = 0;
    const quint64 kernelAtStart = kernelBytes();

    m_clock.start();
    qint64 allowed = 0;
    int offers = 0;
    int drops = 0;
    int metering = 0;
    for (int run = 0; run <= kills; ++run) {
        const bool last = run == kills;
        // Every stamp of the previous run lies in an earlier second than this run's start.
        QTest::qWait(1000 - QTime::currentTime().msec());
        const QDateTime startedAt = QDateTime::currentDateTime();
        QVERIFY(m_program->start());
        const qint64 t0 = m_clock.elapsed();
        const qint64 killAt = t0 + 300 + m_rng.bounded(6500);
        bool answered = false;
        bool begun = false;
        while (last ? !begun : m_clock.elapsed() < killAt) {
            QVERIFY2(m_clock.elapsed() - t0 < 60000, "the program did not start metering");
            if (!begun) {
                if (const qulonglong q = m_user->findWindow(QStringLiteral("^Pegelwart - Fehler !$"))) {
                    answered = m_user->pressReturn(q) || answered;
                    ++offers;
                } else if (const qulonglong w = m_user->findWindow(QStringLiteral("^(Pegelwart|ERROR !)$"));
                           w && answered) {
                    // The restore's result, shown before the start-up goes on.
                    m_user->pressReturn(w);
                }
                const QDateTime began = storedStart(paths);
                begun = began.isValid() && began.secsTo(startedAt) <= 0 && began.secsTo(startedAt) > -60;
                if (begun)
                    ++metering;
            } else if (m_rng.bounded(10) == 0) {
                if (dropLine())
                    ++drops;
            } else if (m_rng.bounded(2) == 0) {
                QVERIFY(pushSome());
            }
            QTest::qWait(kStepMs);
        }
        if (last)
            break;
        m_program->process().kill();
        QVERIFY(m_program->process().waitForFinished(10000));
        const qint64 killedMs = m_clock.elapsed();
        for (const auto& [ms, bytes] : m_pushes) {
            if (ms > killedMs - kLossWindowMs)
                allowed += bytes;
        }
        m_pushes.clear();
    }
    // A clean exit of the last run, which meters nothing more.
    m_program->process().terminate();
    QVERIFY(m_program->process().waitForFinished(15000));
    QCOMPARE(m_program->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(programValue(paths, QStringLiteral("appExitOK")), QStringLiteral("1"));
    const qint64 kernel = qint64(m_kernelBefore + kernelBytes() - kernelAtStart);
    qInfo("%d kills, %d starts metered, %d offers answered, %d line drops; %lld bytes pushed, %lld allowed lost, %.0f s",
          kills, metering, offers, drops, m_pushed, allowed, m_clock.elapsed() / 1000.0);
    QCOMPARE(kernel, m_pushed);  // nothing else travelled over the pair

    const QList<ConnectionRecord> rows = logRows(logFile);
    qint64 logged = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const ConnectionRecord& r = rows[i];
        logged += r.Volumen.value_or(0);
        QVERIFY2(r.Dauer.value_or(-1) >= 0, qPrintable(QStringLiteral("row %1 Dauer %2").arg(i).arg(*r.Dauer)));
        for (int j = 0; j < i; ++j) {
            const bool twice = r.Volumen.value_or(0) > 0 && r.Datum == rows[j].Datum && r.Beginn == rows[j].Beginn
                               && r.VolumenRX == rows[j].VolumenRX && r.VolumenTX == rows[j].VolumenTX;
            QVERIFY2(!twice, qPrintable(QStringLiteral("rows %1 and %2 are one connection").arg(j).arg(i)));
        }
    }
    qInfo("%lld rows, %lld bytes logged", qint64(rows.size()), logged);
    QVERIFY2(logged <= kernel, qPrintable(QStringLiteral("logged %1 of %2").arg(logged).arg(kernel)));
    QVERIFY2(logged >= kernel - allowed,
             qPrintable(QStringLiteral("logged %1 of %2, at most %3 may be lost").arg(logged).arg(kernel).arg(allowed)));

    {
        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("campaign"));
        db.setDatabaseName(logFile);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("campaign"));
}

int main(int argc, char** argv)
{
    return NetNs::runInside(argc, argv, [](int c, char** v) {
        QCoreApplication app(c, v);
        TstKillCampaign test;
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_killcampaign.moc"
