// The shared household log against a real server: PCs with logs of their own
// uploading into one database, the server going away and coming back, a stop
// at every step of an upload, a refused login, a server of a newer version,
// hostile rows of another PC, a copied log, a server that asks for the
// password in the clear.

#include "common/faultpoint.h"
#include "common/lineshare.h"
#include "household/householdlink.h"
#include "household/householdrowsquery.h"
#include "household/householdsettings.h"
#include "household/householduploader.h"
#include "log/logdatabase.h"
#include "settings/registry.h"
#include "support/enginedesk.h"
#include "support/fakeclock.h"
#include "support/logrows.h"
#include "support/pgcluster.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// One PC: a log and a key store of its own.
struct Pc
{
    QTemporaryDir dir;
    ScriptedMessageBoxes boxes;
    LogDatabase log{boxes};
    qint64 logged = 0; // the sum of Volumen over its rows

    Pc()
    {
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        log.OpenLogDatabase(dir.path() + QLatin1Char('/'), QStringLiteral("icdb.mdb"));
    }

    HouseholdConfig config(const QString& conninfo, const QString& name) const
    {
        HouseholdConfig c;
        c.conninfo = conninfo;
        c.pcName = name;
        c.logFile = log.filePath();
        c.registryFolder = dir.path() + QStringLiteral("/registry");
        c.householdKey = householdKey(false);
        c.retryMs = 100;
        c.maxRetryMs = 400;
        return c;
    }

    // A connection of `mb` MB received and a tenth of it sent, on `day`.
    void logRow(const QDate& day, qint64 mb, const QString& iface = QStringLiteral("eth0"))
    {
        ConnectionRecord r;
        r.Datum = day;
        r.Beginn = QTime(10, 0, 0);
        r.Ende = QTime(10, 30, 0);
        r.Dauer = 1800;
        r.VolumenRX = mb * 1000000;
        r.VolumenTX = mb * 100000;
        r.Volumen = *r.VolumenRX + *r.VolumenTX;
        r.PreisMB = 0.01;
        r.Kosten = double(mb) * 0.01;
        r.Interface = iface;
        QVERIFY(log.appendRow(r));
        logged += *r.Volumen;
    }
};

// Makes `to` a copy of `from` as a whole home copied to a second PC would be:
// the log file and the key store, identities and acknowledgements with them.
void copyHome(Pc& from, Pc& to)
{
    from.log.CloseLogDatabase();
    to.log.CloseLogDatabase();
    QDir(to.dir.path()).removeRecursively();
    QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from.dir.path() + QStringLiteral("/."),
                                                      to.dir.path()}) == 0);
    from.log.OpenLogDatabase(from.dir.path() + QLatin1Char('/'), QStringLiteral("icdb.mdb"));
    to.log.OpenLogDatabase(to.dir.path() + QLatin1Char('/'), QStringLiteral("icdb.mdb"));
    QVERIFY(from.log.isOpen() && to.log.isOpen());
    to.logged = from.logged;
}

const QDate kDay(2026, 12, 17);
const QDate kPeriodStart(2026, 12, 1);
const QDate kPeriodEnd(2026, 12, 31);

struct Killed
{
};

int g_hits = 0;
int g_killAt = -1;
void countAndKill(const char*)
{
    if (g_hits++ == g_killAt)
        throw Killed{};
}

} // namespace

class TstHousehold : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgCluster> m_pg;
    QString m_pass;

    QString conninfo(bool tcp = false) const { return m_pg->conninfo(m_pass, tcp); }
    QStringList server(const QString& sql)
    {
        const auto rows = m_pg->sql(sql);
        if (!rows)
            qWarning("%s", qPrintable(m_pg->error()));
        return rows.value_or(QStringList{QStringLiteral("<psql failed>")});
    }
    void emptyServer()
    {
        m_pg->sql(QStringLiteral("DROP SCHEMA IF EXISTS pegelwart CASCADE"));
    }

private slots:
    void initTestCase()
    {
        if (!PgCluster::isInstalled())
            QSKIP("postgresql-15 is not installed");
        m_pg = std::make_unique<PgCluster>();
        QVERIFY2(m_pg->setUp(), qPrintable(m_pg->error()));
        m_pass = m_pg->passFile(QStringLiteral("geheim"));
    }

    void init() { emptyServer(); }

    // Two PCs, each logging into the shared table: each sees the other's
    // rows and running connection, and the household's total is the sum.
    void twoPcsCountTogether()
    {
        Pc a, b;
        a.logRow(kDay, 10);
        a.logRow(kDay.addDays(-3), 20);
        a.logRow(QDate(2026, 11, 30), 500); // the period before: not counted
        b.logRow(kDay, 7);

        HouseholdLink la, lb;
        la.setPeriod(kPeriodStart, kPeriodEnd, kDay);
        lb.setPeriod(kPeriodStart, kPeriodEnd, kDay);
        QSignalSpy othersOfB(&lb, &HouseholdLink::othersChanged);
        la.start(a.config(conninfo(), QStringLiteral("Arbeitszimmer")));
        lb.start(b.config(conninfo(true), QStringLiteral("Küche"))); // over TCP with TLS
        QTRY_COMPARE_WITH_TIMEOUT(la.status().state, HouseholdState::Connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(lb.status().state, HouseholdState::Connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server(QStringLiteral("SELECT count(*) FROM pegelwart.verbindungen")),
                                  QStringList{QStringLiteral("4")}, 10000);

        // B learns of A's rows without asking: A's upload notifies.
        QTRY_VERIFY_WITH_TIMEOUT(lb.others() && lb.others()->period.vol == 33000000, 10000);
        QCOMPARE(lb.others()->day.vol, 11000000);
        QCOMPARE(lb.others()->pcs, 1);
        QTRY_VERIFY_WITH_TIMEOUT(la.others() && la.others()->period.vol == 7700000, 10000);

        // A's running connection counts for B until it goes stale.
        la.backup(RunningConnection{kDay, QTime(11, 0, 0), 4000000, 400000, 0.04, 30}, 0);
        QTRY_COMPARE_WITH_TIMEOUT(server(QStringLiteral("SELECT sum(volumen) FROM pegelwart.laufend")),
                                  QStringList{QStringLiteral("4400000")}, 10000);
        lb.backup(RunningConnection{kDay, QTime(11, 5, 0), 0, 0, 0.0, 30}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(lb.others() && lb.others()->period.vol == 37400000, 10000);
        QCOMPARE(lb.others()->day.vol, 15400000);
        QCOMPARE(lb.others()->period.costs, 0.3 + 0.04);

        // A's connection ends: its row and the next running connection go in
        // one transaction, so B never counts it twice.
        const int before = othersOfB.count();
        a.logRow(kDay, 5);
        la.rowLogged(RunningConnection{kDay, QTime(11, 30, 0), 0, 0, 0.0, 30});
        QTRY_VERIFY_WITH_TIMEOUT(othersOfB.count() > before, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(lb.others()->period.vol, 33000000 + 5500000, 10000);
        for (const auto& args : othersOfB.mid(before)) {
            const auto f = args.at(0).value<OthersFigures>();
            QVERIFY2(f.period.vol == 33000000 + 5500000 || f.period.vol == 37400000,
                     qPrintable(QString::number(f.period.vol)));
        }

        // Stale: a running connection its PC stopped publishing no longer counts.
        // (What is changed by hand here is told as an upload would tell it.)
        m_pg->sql(QStringLiteral("UPDATE pegelwart.laufend SET volumen = 99000000"));
        m_pg->sql(QStringLiteral("SELECT pg_notify('pegelwart', 'von Hand')"));
        QTRY_COMPARE_WITH_TIMEOUT(lb.others()->period.vol, 33000000 + 5500000 + 99000000, 10000);
        m_pg->sql(QStringLiteral("UPDATE pegelwart.laufend SET gueltig_bis = now() - interval '1 second'"));
        m_pg->sql(QStringLiteral("SELECT pg_notify('pegelwart', 'von Hand')"));
        QTRY_COMPARE_WITH_TIMEOUT(lb.others()->period.vol, 33000000 + 5500000, 10000);

        // The household's total, on the server, is both PCs' rows in the period.
        const qint64 household = lb.others()->period.vol + b.logged;
        QCOMPARE(server(QStringLiteral("SELECT sum(volumen) FROM pegelwart.verbindungen "
                                       "WHERE datum BETWEEN '2026-12-01' AND '2026-12-31'")),
                 QStringList{QString::number(household)});
        QCOMPARE(household, a.logged - 550000000 + b.logged);
        QCOMPARE(household, 46200000);
        QCOMPARE(server(QStringLiteral("SELECT DISTINCT pc_name FROM pegelwart.verbindungen ORDER BY 1")),
                 (QStringList{QStringLiteral("Arbeitszimmer"), QStringLiteral("Küche")}));
    }

    // An idle line costs no round trip: the backups that find the running
    // connection as it was sent tell the server nothing, until five minutes
    // have passed; traffic goes up at the next backup. The server counts
    // what reaches it; the backups' clock is scripted.
    void idleLineSendsNothing()
    {
        Pc a;
        HouseholdLink la;
        la.setPeriod(kPeriodStart, kPeriodEnd, kDay);
        la.start(a.config(conninfo(true), QStringLiteral("A")));
        QTRY_COMPARE_WITH_TIMEOUT(la.status().state, HouseholdState::Connected, 10000);
        m_pg->sql(QStringLiteral("CREATE TABLE IF NOT EXISTS public.gesendet (nr serial, n bigint)"));
        m_pg->sql(QStringLiteral("TRUNCATE public.gesendet"));
        m_pg->sql(QStringLiteral("CREATE OR REPLACE FUNCTION public.zaehlen() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS "
                                 "$$BEGIN INSERT INTO public.gesendet (n) VALUES (NEW.volumen); RETURN NEW; END$$"));
        m_pg->sql(QStringLiteral("CREATE TRIGGER zaehlen AFTER INSERT OR UPDATE ON pegelwart.laufend "
                                 "FOR EACH ROW EXECUTE FUNCTION public.zaehlen()"));
        const auto sent = [this] { return server(QStringLiteral("SELECT string_agg(n::text, ',' ORDER BY nr) FROM public.gesendet")); };

        constexpr qint64 t0 = 1000000;
        const RunningConnection idle{kDay, QTime(11, 0, 0), 1000, 100, 0.0, 330};
        la.backup(idle, t0);
        QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringList{QStringLiteral("1100")}, 10000);
        for (qint64 s = 10; s < 300; s += 10)
            la.backup(idle, t0 + s * 1000);
        la.backup(idle, t0 + 300 * 1000); // still there, five minutes on
        QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringList{QStringLiteral("1100,1100")}, 10000);
        la.backup(idle, t0 + 310 * 1000);
        RunningConnection traffic = idle;
        traffic.volRX += 5000;
        la.backup(traffic, t0 + 320 * 1000);
        QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringList{QStringLiteral("1100,1100,6100")}, 10000);
        la.backup(traffic, t0 + 330 * 1000);
        la.backup(traffic, t0 + 320 * 1000 - 1); // a clock gone back sends, rather than waiting for it
        QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringList{QStringLiteral("1100,1100,6100,6100")}, 10000);
        // The end of the connection always goes up.
        la.rowLogged(RunningConnection{kDay, QTime(11, 30, 0), 0, 0, 0.0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(sent(), QStringList{QStringLiteral("1100,1100,6100,6100,0")}, 10000);
    }

    // Every PC's rows of a period, as the viewer's "alle PCs" reads them:
    // by day and time, with the PC's name, the limit kept and said.
    void rowsOfAllPcs()
    {
        Pc a, b;
        a.logRow(kDay, 10);
        a.logRow(QDate(2026, 11, 30), 500); // the period before
        b.logRow(kDay.addDays(-1), 7);
        HouseholdLink la, lb;
        la.start(a.config(conninfo(), QStringLiteral("Arbeitszimmer")));
        lb.start(b.config(conninfo(), QStringLiteral("Küche")));
        QTRY_COMPARE_WITH_TIMEOUT(server(QStringLiteral("SELECT count(*) FROM pegelwart.verbindungen")),
                                  QStringList{QStringLiteral("3")}, 10000);

        HouseholdRowsQuery query;
        std::optional<ServerRows> got;
        query.read(conninfo(true), kPeriodStart, kPeriodEnd, 10, [&](const ServerRows& r) { got = r; });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
        QVERIFY2(got->ok, qPrintable(got->error));
        QVERIFY(!got->cut);
        QCOMPARE(got->rows.size(), 2);
        QCOMPARE(got->rows[0].mid(0, 3), (QStringList{QStringLiteral("Küche"), QStringLiteral("1"), QStringLiteral("2026-12-16")}));
        QCOMPARE(got->rows[1][0], QStringLiteral("Arbeitszimmer"));
        QCOMPARE(got->rows[1][3], QStringLiteral("10:00:00"));
        QCOMPARE(got->rows[1][8], QStringLiteral("11000000"));

        got.reset();
        query.read(conninfo(), kPeriodStart.addMonths(-1), kPeriodEnd, 2, [&](const ServerRows& r) { got = r; });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
        QVERIFY(got->ok && got->cut);
        QCOMPARE(got->rows.size(), 2);

        // Another PC's texts of any length and rows beyond the bound: what is held stays bounded, and says so.
        QVERIFY(m_pg->sql(QStringLiteral(
            "INSERT INTO pegelwart.verbindungen (pc, id, pc_name, datum, volumen, interface) SELECT "
            "'e0000000-0000-4000-8000-00000000000e', n, CASE WHEN n = 1 THEN repeat('N', 100000) ELSE 'E' END, "
            "CASE WHEN n = 1 THEN '2026-12-01'::date ELSE '2026-12-02'::date END, 1, "
            "CASE WHEN n = 1 THEN repeat('I', 1000000) ELSE 'eth0' END FROM generate_series(1, 20005) n")));
        got.reset();
        query.read(conninfo(), kPeriodStart, kPeriodEnd, 100000, [&](const ServerRows& r) { got = r; });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000);
        QVERIFY2(got->ok, qPrintable(got->error));
        QVERIFY(got->cut);
        QCOMPARE(got->rows.size(), HouseholdRowsQuery::kMaxRows);
        QCOMPARE(got->rows[0][0], QString(HouseholdRowsQuery::kMaxNameChars - 1, QLatin1Char('N')) + QChar(0x2026));
        QCOMPARE(got->rows[0][11].size(), HouseholdRowsQuery::kMaxInterfaceChars);
        QVERIFY(got->rows[0][11].endsWith(QChar(0x2026)));

        got.reset();
        query.read(m_pg->conninfo(m_pg->passFile(QStringLiteral("falsch"))), kPeriodStart, kPeriodEnd, 10,
                   [&](const ServerRows& r) { got = r; });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
        QVERIFY(!got->ok);
        QVERIFY(!got->error.isEmpty());
    }

    // Reading the rows fails: the cause in German first, libpq's or the
    // server's English words after it in parentheses.
    void rowsFailureSaysTheCause_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");
        QTest::newRow("wrong password") << "wrong password" << "Der Server hat die Anmeldung abgelehnt";
        QTest::newRow("nothing listening") << "closed port" << "Der Server ist nicht erreichbar";
        QTest::newRow("broken string") << "broken string" << "Die Verbindungsangabe HaushaltDB ist ungültig";
        QTest::newRow("no shared log yet") << "no tables" << "Auf dem Server gibt es noch kein gemeinsames Protokoll";
    }
    void rowsFailureSaysTheCause()
    {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        QString info = conninfo();
        if (kind == QLatin1String("wrong password"))
            info = m_pg->conninfo(m_pg->passFile(QStringLiteral("falsch")));
        else if (kind == QLatin1String("closed port"))
            info = QStringLiteral("host=127.0.0.1 port=1 dbname=pegelwart user=familie connect_timeout=2");
        else if (kind == QLatin1String("broken string"))
            info += QStringLiteral(" sslmode");
        HouseholdRowsQuery query;
        std::optional<ServerRows> got;
        query.read(info, kPeriodStart, kPeriodEnd, 10, [&](const ServerRows& r) { got = r; });
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000);
        QVERIFY(!got->ok);
        QVERIFY2(got->error.startsWith(cause + QStringLiteral(" (")) && got->error.endsWith(QLatin1Char(')'))
                     && !got->error.contains(QLatin1Char('\n')),
                 qPrintable(got->error));
    }

    // One PC meters the router, the other its own adapter: the router's rows
    // and running connection are the line's, and the line is not counted twice.
    void routerCountsTheLine()
    {
        Pc r, b;
        r.logRow(kDay, 30, QStringLiteral("Router: Heimnetz-Box"));
        b.logRow(kDay, 10);
        HouseholdLink lr, lb;
        lr.setPeriod(kPeriodStart, kPeriodEnd, kDay);
        lb.setPeriod(kPeriodStart, kPeriodEnd, kDay);
        lr.start(r.config(conninfo(), QStringLiteral("Server")));
        lb.start(b.config(conninfo(), QStringLiteral("Küche")));
        lr.backup(RunningConnection{kDay, QTime(11, 0, 0), 4000000, 400000, 0.04, 30, true}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(lb.others() && lb.others()->periodLineVol == 33000000 + 4400000, 10000);
        QCOMPARE(lb.others()->dayLineVol, 33000000 + 4400000);
        QCOMPARE(lb.others()->period.vol, 33000000 + 4400000);
        const LineShare seenByB = periodShare(b.logged, false, *lb.others());
        QCOMPARE(seenByB.line, 37400000);
        QCOMPARE(seenByB.pcs, 11000000);
        QCOMPARE(seenByB.total(), 37400000);
        QCOMPARE(seenByB.otherDevices(), 26400000);

        QTRY_VERIFY_WITH_TIMEOUT(lr.others() && lr.others()->period.vol == 11000000, 10000);
        QCOMPARE(lr.others()->periodLineVol, 0);
        const LineShare seenByR = periodShare(r.logged, true, *lr.others());
        QCOMPARE(seenByR.line, 33000000);
        QCOMPARE(seenByR.total(), 33000000);
        QCOMPARE(seenByR.otherDevices(), 22000000);
    }

    // The server goes away: rows are kept and counted, nothing waits for
    // the network, and once it is back every row is there once. A session
    // cut off by the server is taken up again, and the others' figures are
    // read anew after it, notifications missed or not.
    void serverDownRowsWait()
    {
        Pc a;
        a.logRow(kDay, 1);
        HouseholdLink la;
        la.setPeriod(kPeriodStart, kPeriodEnd, kDay);
        la.start(a.config(conninfo(), QStringLiteral("A")));
        QTRY_COMPARE_WITH_TIMEOUT(la.status().state, HouseholdState::Connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(la.status().waiting, 0, 10000);

        QVERIFY(m_pg->stop());
        for (int i = 0; i < 3; ++i) {
            a.logRow(kDay, 2 + i);
            QElapsedTimer t;
            t.start();
            la.rowLogged(RunningConnection{kDay, QTime(12, i, 0), 0, 0, 0.0, 30});
            QVERIFY(t.elapsed() < 50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(la.status().state, HouseholdState::Unreachable, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(la.status().waiting, 3, 10000);
        QVERIFY(la.status().since.isValid());
        QVERIFY(householdStatusText(la.status()).contains(QStringLiteral("nicht erreichbar seit")));
        QVERIFY(householdStatusText(la.status()).endsWith(QStringLiteral(", 3 Verbindungen warten")));

        QVERIFY2(m_pg->start(), qPrintable(m_pg->error()));
        QTRY_COMPARE_WITH_TIMEOUT(la.status().state, HouseholdState::Connected, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(la.status().waiting, 0, 10000);
        QCOMPARE(server(QStringLiteral("SELECT count(*), count(DISTINCT id), sum(volumen) FROM pegelwart.verbindungen")),
                 QStringList{QStringLiteral("4|4|%1").arg(a.logged)});

        // Another PC's row that brought no notification: read after the reconnect.
        m_pg->sql(QStringLiteral("INSERT INTO pegelwart.verbindungen (pc, id, pc_name, datum, volumen) "
                                 "VALUES (gen_random_uuid(), 1, 'C', '2026-12-17', 123)"));
        QTest::qWait(100);
        QVERIFY(!la.others() || la.others()->period.vol == 0);
        m_pg->sql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'familie'"));
        QTRY_VERIFY_WITH_TIMEOUT(la.others() && la.others()->period.vol == 123, 15000);
        QCOMPARE(la.status().state, HouseholdState::Connected);
    }

    // A stop at each step of an upload (the rows inserted, the commit, the
    // acknowledgement stored, and the key writes before): the next start
    // sends what is missing, and every row is on the server exactly once.
    void stopAtEveryStep_data()
    {
        QTest::addColumn<int>("killAt");
        if (!m_pg)
            QSKIP("no server");
        emptyServer();
        Pc a;
        for (int i = 1; i <= 7; ++i)
            a.logRow(kDay, i);
        g_hits = 0;
        g_killAt = -1;
        FaultPoint::setHandler(countAndKill);
        {
            HouseholdConfig c = a.config(conninfo(), QStringLiteral("A"));
            c.batchRows = 3;
            HouseholdUploader up(c);
            QCOMPARE(up.connect(), HouseholdState::Connected);
            QVERIFY(up.upload(std::nullopt));
        }
        FaultPoint::setHandler(nullptr);
        QVERIFY(g_hits >= 9);
        for (int i = 0; i < g_hits; ++i)
            QTest::addRow("step %d", i) << i;
    }
    void stopAtEveryStep()
    {
        QFETCH(int, killAt);
        Pc a;
        for (int i = 1; i <= 7; ++i)
            a.logRow(kDay, i);
        HouseholdConfig c = a.config(conninfo(), QStringLiteral("A"));
        c.batchRows = 3;
        g_hits = 0;
        g_killAt = killAt;
        FaultPoint::setHandler(countAndKill);
        bool killed = false;
        try {
            HouseholdUploader up(c);
            QCOMPARE(up.connect(), HouseholdState::Connected);
            up.upload(std::nullopt);
        } catch (const Killed&) {
            killed = true;
        }
        FaultPoint::setHandler(nullptr);
        QVERIFY(killed);

        a.logRow(kDay, 100); // the next run logged one more
        HouseholdUploader up(c);
        QCOMPARE(up.connect(), HouseholdState::Connected);
        QVERIFY(up.upload(std::nullopt));
        QCOMPARE(up.acknowledged(), 8);
        QCOMPARE(up.waitingRows(), 0);
        QCOMPARE(server(QStringLiteral("SELECT count(*), count(DISTINCT id), min(id), max(id), sum(volumen) "
                                       "FROM pegelwart.verbindungen")),
                 QStringList{QStringLiteral("8|8|1|8|%1").arg(a.logged)});
    }

    // What the user must change is told once, in words of its own; what
    // passes by itself is no message. Never a password from the string.
    void refusedAndBadSettings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<HouseholdState>("expected");
        QTest::newRow("wrong password") << "wrong password" << HouseholdState::Refused;
        QTest::newRow("no password") << "no password" << HouseholdState::Refused;
        QTest::newRow("no such database") << "no such database" << HouseholdState::Refused;
        QTest::newRow("password typed into a broken string") << "broken string" << HouseholdState::BadSetting;
        QTest::newRow("nothing listening") << "closed port" << HouseholdState::Unreachable;
        QTest::newRow("TLS required, right password") << "tls" << HouseholdState::Connected;
    }
    void refusedAndBadSettings()
    {
        QFETCH(QString, kind);
        QFETCH(HouseholdState, expected);
        QString info = conninfo();
        if (kind == QLatin1String("wrong password"))
            info = m_pg->conninfo(m_pg->passFile(QStringLiteral("falsch")));
        else if (kind == QLatin1String("no password"))
            info = m_pg->conninfo(QStringLiteral("/nonexistent"));
        else if (kind == QLatin1String("no such database"))
            info.replace(QStringLiteral("dbname=pegelwart"), QStringLiteral("dbname=gibtsnicht"));
        else if (kind == QLatin1String("broken string"))
            info += QStringLiteral(" password Sup3rGeheim");
        else if (kind == QLatin1String("closed port"))
            info = QStringLiteral("host=127.0.0.1 port=1 dbname=pegelwart user=familie connect_timeout=2");
        else if (kind == QLatin1String("tls"))
            info = conninfo(true);

        Pc a;
        a.logRow(kDay, 1);
        HouseholdUploader up(a.config(info, QStringLiteral("A")));
        QCOMPARE(up.connect(), expected);

        HouseholdLink link;
        QSignalSpy changes(&link, &HouseholdLink::statusChanged);
        link.start(a.config(info, QStringLiteral("A")));
        QTRY_COMPARE_WITH_TIMEOUT(link.status().state, expected, 10000);
        const HouseholdStatus s = link.status();
        QCOMPARE(s.waiting, expected == HouseholdState::Connected ? 0 : 1);
        const QString problem = householdProblemText(s, PgSession::describe(info));
        QCOMPARE(problem.isEmpty(), expected == HouseholdState::Connected || expected == HouseholdState::Unreachable);
        QVERIFY(!problem.contains(QStringLiteral("Sup3rGeheim")));
        QVERIFY(!householdStatusText(s).contains(QStringLiteral("Sup3rGeheim")));
        if (expected == HouseholdState::Refused) {
            // Retries go on, seldom, without a new state to tell.
            QTest::qWait(600);
            QCOMPARE(link.status().state, HouseholdState::Refused);
            int refusals = 0;
            for (const auto& args : changes)
                refusals += args.at(0).value<HouseholdStatus>().state == HouseholdState::Refused;
            QCOMPARE(refusals, 1);
        }
    }

    // Tables of a newer Pegelwart: refused politely, nothing written into them.
    void newerSchemaRefused()
    {
        Pc a;
        a.logRow(kDay, 1);
        {
            HouseholdUploader up(a.config(conninfo(), QStringLiteral("A")));
            QCOMPARE(up.connect(), HouseholdState::Connected);
        }
        m_pg->sql(QStringLiteral("UPDATE pegelwart.schema_version SET version = 2"));
        HouseholdUploader up(a.config(conninfo(), QStringLiteral("A")));
        QCOMPARE(up.connect(), HouseholdState::NewerSchema);
        QCOMPARE(up.serverVersion(), 2);
        QVERIFY(!up.upload(std::nullopt));
        QCOMPARE(server(QStringLiteral("SELECT count(*) FROM pegelwart.verbindungen")), QStringList{QStringLiteral("0")});
        HouseholdStatus s;
        s.state = HouseholdState::NewerSchema;
        s.serverVersion = 2;
        QVERIFY(householdProblemText(s, QString()).contains(QStringLiteral("neueren Pegelwart (Version 2")));
    }

    // A log created anew behind an acknowledgement is another log: it gets a
    // new identity, so its rows are not taken for ones already there.
    void newLogNewIdentity()
    {
        Pc a;
        a.logRow(kDay, 1);
        a.logRow(kDay, 2);
        const HouseholdConfig c = a.config(conninfo(), QStringLiteral("A"));
        QString first;
        {
            HouseholdUploader up(c);
            first = up.pcId();
            QCOMPARE(up.connect(), HouseholdState::Connected);
            QVERIFY(up.upload(std::nullopt));
        }
        {
            HouseholdUploader again(c);
            QCOMPARE(again.pcId(), first); // stable while the log is the same
        }
        a.log.CloseLogDatabase();
        QVERIFY(QFile::remove(a.log.filePath()));
        a.boxes.queueAnswer(MessageBoxes::Answer::Yes);
        a.log.OpenLogDatabase(a.dir.path() + QLatin1Char('/'), QStringLiteral("icdb.mdb"));
        a.logRow(kDay, 3);
        HouseholdUploader up(c);
        QVERIFY(up.pcId() != first);
        QCOMPARE(up.connect(), HouseholdState::Connected);
        QVERIFY(up.upload(std::nullopt));
        QCOMPARE(server(QStringLiteral("SELECT count(*), sum(volumen) FROM pegelwart.verbindungen")),
                 QStringList{QStringLiteral("3|%1").arg(6 * 1100000)});
    }

    // Two whole engines on one line: each logs and meters its own PC, and
    // each tooltip's household line shows the sum of both, logged and running.
    // At the end every row of both logs is on the server once.
    void twoEnginesShareTheLine()
    {
        constexpr qint64 MiB = 1024 * 1024;
        FakeClock clock;
        auto configure = [this](const QString& name) {
            Registry hive(AppPaths::fromEnvironment().registryFolder());
            hive.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
            hive.WriteRegValues(RegRoot::HKEY_LOCAL_MACHINE, programKey(),
                                {{QStringLiteral("HaushaltDB"), RegValue::fromText(conninfo())},
                                 {QStringLiteral("HaushaltName"), RegValue::fromText(name)},
                                 {QStringLiteral("FreiVol"), RegValue::fromText(QStringLiteral("6"))},
                                 {QStringLiteral("PreisMB"), RegValue::fromText(QStringLiteral("1,00"))},
                                 {QStringLiteral("WarnProzent"), RegValue::fromText(QStringLiteral("100"))}});
        };
        TestEnv envA;
        configure(QStringLiteral("A"));
        EngineDesk a(clock, {adapter(2, QStringLiteral("eth0"))}, MessageBoxes::Answer::No);
        QVERIFY(a.core->startUp(QString()));
        const QString logA = a.core->log().filePath();
        TestEnv envB;
        configure(QStringLiteral("B"));
        EngineDesk b(clock, {adapter(2, QStringLiteral("eth0"))}, MessageBoxes::Answer::No);
        QVERIFY(b.core->startUp(QString()));
        const QString logB = b.core->log().filePath();

        a.traffic(0, 0);
        b.traffic(0, 0);
        a.traffic(3 * MiB, 0);
        b.traffic(2 * MiB, 0);
        clock.advanceSecs(10);
        a.lineDrop(); // each logs a row
        b.lineDrop();
        a.traffic(MiB, 0);
        b.traffic(MiB / 2, 0);
        const QString household = QStringLiteral("Zeitraum 6,50 MB");
        auto lastLine = [](const EngineDesk& d) {
            return d.display.figures.isEmpty() ? QString() : d.display.figures.last().toolTip.section(QLatin1Char('\n'), 1);
        };
        QVERIFY2(QTest::qWaitFor([&] {
                     a.core->BackupConnection();
                     b.core->BackupConnection();
                     a.traffic(0, 0);
                     b.traffic(0, 0);
                     return lastLine(a).contains(household) && lastLine(b).contains(household);
                 }, 15000),
                 qPrintable(lastLine(a) + QStringLiteral(" | ") + lastLine(b)));
        QVERIFY(lastLine(a).startsWith(QStringLiteral("Haushalt (2 PCs): Heute 6,50 MB")));
        QVERIFY(!a.boxes.texts.join(QLatin1Char('|')).contains(QStringLiteral("Haushalt"))); // no message while all is well

        // The free volume of 6 MB belongs to the line: neither PC passes it
        // alone (4 MB and 2,5 MB), together they do. The forecast, its costs
        // (0,5 MB beyond at 1,00 €) and the alerts count the line; the main
        // window keeps this PC's own figures.
        for (EngineDesk* d : {&a, &b}) {
            const ForecastCore& f = d->core->forecast();
            QCOMPARE(f.use().vol, 6 * MiB + MiB / 2);
            QCOMPARE(f.others()->pcs, 1);
            QCOMPARE(f.thisPc().vol + f.others()->vol, f.use().vol);
            QCOMPARE(f.forecast().costsSoFar, 0.5);
            QCOMPARE(f.fired().percents, QList<int>{100});
            QCOMPARE(d->display.figures.last().periodVol, f.thisPc().vol);
        }
        QCOMPARE(a.core->forecast().thisPc().vol, 4 * MiB);

        b.core->shutDown();
        a.core->shutDown();
        qint64 local = 0;
        for (const QString& path : {logA, logB}) {
            for (const ConnectionRecord& r : logRows(path))
                local += r.Volumen.value_or(0);
        }
        QCOMPARE(local, 6 * MiB + MiB / 2);
        QCOMPARE(server(QStringLiteral("SELECT count(*), count(DISTINCT (pc, id)), sum(volumen) FROM pegelwart.verbindungen")),
                 QStringList{QStringLiteral("4|4|%1").arg(local)});
        QCOMPARE(server(QStringLiteral("SELECT count(*) FROM pegelwart.laufend WHERE gueltig_bis > now()")),
                 QStringList{QStringLiteral("0")});
    }

    // Another PC's rows as anyone with the household's login could write
    // them: each wild one is refused, counted and shown; the sound ones
    // still count, and sums beyond 64 bits are said, never shown as 0.
    void hostileRowsRefused_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<qint64>("refused");
        QTest::addColumn<bool>("readable");
        const QString row = QStringLiteral("INSERT INTO pegelwart.verbindungen (pc, id, pc_name, datum, volumen_rx, "
                                           "volumen_tx, volumen, kosten, interface) VALUES ");
        const QString c = QStringLiteral("'c0000000-0000-4000-8000-00000000000c'");
        const QString d = QStringLiteral("'d0000000-0000-4000-8000-00000000000d'");
        QTest::newRow("negative") << row + QStringLiteral("(%1, 2, 'C', '2026-12-17', -5, 0, -5, 0, 'eth0')").arg(c) << 1LL << true;
        QTest::newRow("2^63-1") << row + QStringLiteral("(%1, 1, 'D', '2026-12-17', 9223372036854775807, 0, "
                                                        "9223372036854775807, 0, 'eth0')").arg(d)
                                << 1LL << true;
        QTest::newRow("costs not a number") << row + QStringLiteral("(%1, 2, 'C', '2026-12-17', 5, 0, 5, 'NaN', 'eth0')").arg(c)
                                            << 1LL << true;
        QTest::newRow("a day after today") << row + QStringLiteral("(%1, 2, 'C', '2026-12-30', 5, 0, 5, 0, 'eth0')").arg(c)
                                           << 1LL << true;
        QTest::newRow("running, dated outside the period")
            << QStringLiteral("INSERT INTO pegelwart.laufend (pc, pc_name, datum, volumen_tx, volumen_rx, volumen, "
                              "kosten, stand, gueltig_bis) VALUES (%1, 'D', '2099-01-01', 0, 7, 7, 0, now(), "
                              "now() + interval '1 hour')").arg(d)
            << 1LL << true;
        QTest::newRow("huge adapter text") << row + QStringLiteral("(%1, 2, 'C', '2026-12-17', 5, 0, 5, 0, "
                                                                   "repeat('x', 1000000))").arg(c)
                                           << 1LL << true;
        QTest::newRow("huge name") << row + QStringLiteral("(%1, 1, repeat('D', 100000), '2026-12-17', 5, 0, 5, 0, 'eth0')").arg(d)
                                   << 1LL << true;
        QTest::newRow("a day beyond any line")
            << row + QStringLiteral("(%1, 1, 'D', '2026-12-16', 600000000000000, 0, 600000000000000, 0, 'eth0'), "
                                    "(%1, 2, 'D', '2026-12-16', 600000000000000, 0, 600000000000000, 0, 'eth0')").arg(d)
            << 2LL << true;
        QTest::newRow("sums beyond 64 bits")
            << QString(row).replace(QStringLiteral("VALUES "), QString())
                   + QStringLiteral("SELECT gen_random_uuid(), 1, 'X', '2026-12-17', 1000000000000000, 0, "
                                    "1000000000000000, 0, 'eth0' FROM generate_series(1, 9500)")
            << 0LL << false;
    }
    void hostileRowsRefused()
    {
        QFETCH(QString, rows);
        QFETCH(qint64, refused);
        QFETCH(bool, readable);
        Pc a;
        HouseholdLink la;
        la.setPeriod(kPeriodStart, kPeriodEnd, kDay);
        la.start(a.config(conninfo(), QStringLiteral("A")));
        QTRY_COMPARE_WITH_TIMEOUT(la.status().state, HouseholdState::Connected, 10000);
        // One sound row of PC C: 1000 bytes today.
        QVERIFY(m_pg->sql(QStringLiteral("INSERT INTO pegelwart.verbindungen (pc, id, pc_name, datum, volumen_rx, "
                                         "volumen_tx, volumen, kosten, interface) VALUES "
                                         "('c0000000-0000-4000-8000-00000000000c', 1, 'C', '2026-12-17', 900, 100, "
                                         "1000, 0.01, 'eth0')")));
        QVERIFY2(m_pg->sql(rows), qPrintable(m_pg->error()));
        la.backup(RunningConnection{kDay, QTime(11, 0, 0), 0, 0, 0.0, 30}, 0);
        if (readable) {
            QTRY_VERIFY_WITH_TIMEOUT(la.others() && la.status().refused == refused, 10000);
            QCOMPARE(la.others()->period.vol, 1000);
            QCOMPARE(la.others()->day.vol, 1000);
            QCOMPARE(la.others()->period.costs, 0.01);
            QCOMPARE(la.others()->pcs, 1);
            QCOMPARE(householdStatusText(la.status()),
                     QStringLiteral("Gemeinsames Protokoll verbunden, %1 Verbindung%2 anderer PCs verworfen")
                         .arg(refused)
                         .arg(refused == 1 ? QString() : QStringLiteral("en")));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(la.status().othersUnreadable, 10000);
            QVERIFY(!la.others());
            QCOMPARE(la.status().state, HouseholdState::Connected);
            QCOMPARE(householdStatusText(la.status()),
                     QStringLiteral("Gemeinsames Protokoll: Summen der anderen PCs nicht lesbar"));
        }
    }

    // Each log has an identity of its own, kept in the log file: two PCs of
    // one name both count, and a key store copied without its log brings no
    // identity along.
    void everyLogItsOwnIdentity()
    {
        Pc a, b, c;
        a.logRow(kDay, 1);
        b.logRow(kDay, 2);
        HouseholdUploader ua(a.config(conninfo(), QStringLiteral("PC")));
        HouseholdUploader ub(b.config(conninfo(), QStringLiteral("PC")));
        QVERIFY(ua.pcId() != ub.pcId());
        for (HouseholdUploader* up : {&ua, &ub}) {
            QCOMPARE(up->connect(), HouseholdState::Connected);
            QVERIFY(up->upload(std::nullopt));
        }
        QCOMPARE(server(QStringLiteral("SELECT count(*), count(DISTINCT pc), sum(volumen) FROM pegelwart.verbindungen")),
                 QStringList{QStringLiteral("2|2|%1").arg(a.logged + b.logged)});

        QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), a.dir.path() + QStringLiteral("/registry"),
                                                          c.dir.path()}) == 0);
        HouseholdUploader uc(c.config(conninfo(), QStringLiteral("PC")));
        QVERIFY(uc.pcId() != ua.pcId());
        QCOMPARE(uc.acknowledged(), 0);
    }

    // A whole home copied to a second PC: both logs share their history and
    // identity; the rows each logs after the copy differ. The first to send
    // its row keeps it; the other is told, and its row waits instead of being
    // taken as acknowledged.
    void copiedHomeIsAConflict()
    {
        Pc a, b;
        a.logRow(kDay, 1);
        a.logRow(kDay, 2);
        {
            HouseholdUploader up(a.config(conninfo(), QStringLiteral("PC")));
            QCOMPARE(up.connect(), HouseholdState::Connected);
            QVERIFY(up.upload(std::nullopt));
        }
        copyHome(a, b);
        a.logRow(kDay, 3);
        b.logRow(kDay, 700);
        HouseholdUploader ua(a.config(conninfo(), QStringLiteral("PC")));
        HouseholdUploader ub(b.config(conninfo(), QStringLiteral("PC")));
        QCOMPARE(ua.pcId(), ub.pcId());
        QCOMPARE(ua.connect(), HouseholdState::Connected);
        QVERIFY(ua.upload(std::nullopt));
        QCOMPARE(ub.connect(), HouseholdState::Connected);
        QVERIFY(!ub.upload(RunningConnection{kDay, QTime(11, 0, 0), 5, 5, 0.0, 30}));
        QVERIFY(ub.isConnected());
        QCOMPARE(ub.conflict(), QStringLiteral("Verbindung Nr. 3 steht dort mit anderen Werten."));
        QCOMPARE(ub.acknowledged(), 2);
        QCOMPARE(ub.waitingRows(), 1);
        QCOMPARE(server(QStringLiteral("SELECT count(*), sum(volumen) FROM pegelwart.verbindungen")),
                 QStringList{QStringLiteral("3|%1").arg(a.logged)});
        QCOMPARE(server(QStringLiteral("SELECT sum(volumen) FROM pegelwart.laufend")), QStringList{QStringLiteral("10")});

        // The running program tells the user once, and keeps the row waiting.
        HouseholdLink lb;
        lb.start(b.config(conninfo(), QStringLiteral("PC")));
        QTRY_COMPARE_WITH_TIMEOUT(lb.status().state, HouseholdState::Conflict, 10000);
        QCOMPARE(lb.status().waiting, 1);
        QVERIFY(householdProblemText(lb.status(), QString()).contains(QStringLiteral("Verbindung Nr. 3")));
        QVERIFY(householdStatusText(lb.status()).endsWith(QStringLiteral(", 1 Verbindung wartet")));
    }

    // The rows an older version uploaded under the key's identity become the
    // log's at its first connect: nothing doubled, nothing lost.
    void olderVersionsRowsMoveToTheLog()
    {
        Pc a;
        a.logRow(kDay, 1);
        a.logRow(kDay, 2);
        // A log of an older version has no identity table: the key's identity then.
        const QString file = a.log.filePath();
        a.log.CloseLogDatabase();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("DROP TABLE tbl_Kennung")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        QString old;
        {
            HouseholdUploader up(a.config(conninfo(), QStringLiteral("A")));
            old = up.pcId();
            QCOMPARE(up.connect(), HouseholdState::Connected);
            QVERIFY(up.upload(std::nullopt));
        }
        a.log.OpenLogDatabase(a.dir.path() + QLatin1Char('/'), QStringLiteral("icdb.mdb"));
        a.logRow(kDay, 3);
        HouseholdUploader up(a.config(conninfo(), QStringLiteral("A")));
        QVERIFY(up.pcId() != old);
        QCOMPARE(up.connect(), HouseholdState::Connected);
        QVERIFY(up.upload(std::nullopt));
        QCOMPARE(up.acknowledged(), 3);
        QCOMPARE(server(QStringLiteral("SELECT count(*), count(DISTINCT id), string_agg(DISTINCT pc::text, ','), "
                                       "sum(volumen) FROM pegelwart.verbindungen")),
                 QStringList{QStringLiteral("3|3|%1|%2").arg(up.pcId()).arg(a.logged)});
    }

    // A server that asks for the password in the clear or as MD5, over the
    // socket and over TLS with any certificate: nothing is sent, and the user
    // is told why. The server's own log shows whether a password came: a
    // wrong one would be refused there, as the SCRAM row shows.
    void passwordNeverGivenAway_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<HouseholdState>("expected");
        QTest::addColumn<QString>("why");
        QTest::newRow("cleartext, socket") << "klartext" << false << HouseholdState::Unsafe << "im Klartext.";
        QTest::newRow("cleartext, TLS") << "klartext" << true << HouseholdState::Unsafe << "Kanalbindung";
        QTest::newRow("MD5, socket") << "mdfuenf" << false << HouseholdState::Unsafe << "als MD5-Prüfsumme.";
        QTest::newRow("MD5, TLS") << "mdfuenf" << true << HouseholdState::Unsafe << "Kanalbindung";
        QTest::newRow("SCRAM, TLS: sent, bound") << "familie" << true << HouseholdState::Refused << "";
    }
    void passwordNeverGivenAway()
    {
        QFETCH(QString, user);
        QFETCH(bool, tcp);
        QFETCH(HouseholdState, expected);
        QFETCH(QString, why);
        const QString info = m_pg->conninfo(m_pg->passFile(QStringLiteral("falsch")), tcp)
                                 .replace(QStringLiteral("user=familie"), QStringLiteral("user=") + user);
        const QString failed = QStringLiteral("password authentication failed for user \"%1\"").arg(user);
        const qsizetype before = m_pg->serverLog().count(failed);
        Pc a;
        HouseholdUploader up(a.config(info, QStringLiteral("A")));
        QCOMPARE(up.connect(), expected);
        QVERIFY2(up.lastError().contains(why), qPrintable(up.lastError()));
        // The server logs a refusal as it ends the session: give it the moment.
        QTest::qWait(200);
        QCOMPARE(m_pg->serverLog().count(failed) > before, expected == HouseholdState::Refused);
        if (expected == HouseholdState::Unsafe) {
            HouseholdStatus s;
            s.state = expected;
            s.detail = up.lastError();
            QVERIFY(householdProblemText(s, QString()).contains(QStringLiteral("nie im Klartext oder als MD5")));
        }
    }

    // A password written into HaushaltDB by hand (not through the window) is
    // taken out at the start, as a typed one is, and the user is told.
    void passwordInTheKeyTakenOut()
    {
        FakeClock clock;
        TestEnv env;
        Registry hive(AppPaths::fromEnvironment().registryFolder());
        hive.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
        hive.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("HaushaltDB"),
                           RegValue::fromText(conninfo() + QStringLiteral(" password=Sup3rGeheim")));
        EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"))}, MessageBoxes::Answer::No);
        QVERIFY(d.core->startUp(QString()));
        QVERIFY(d.boxes.texts.join(QLatin1Char('|')).contains(QStringLiteral("~/.pgpass")));
        QVERIFY(!d.core->settings()[Key::HaushaltDB].contains(QStringLiteral("Sup3rGeheim")));
        RegValue stored;
        QVERIFY(Registry(AppPaths::fromEnvironment().registryFolder())
                    .ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("HaushaltDB"), stored));
        QVERIFY(!stored.text.contains(QStringLiteral("Sup3rGeheim")));
        QTRY_COMPARE_WITH_TIMEOUT(d.core->household().status().state, HouseholdState::Connected, 10000);
        d.core->shutDown();
    }

    // A refused login is told once, in a box of its own, and shows in the tooltip.
    void engineTellsRefusalOnce()
    {
        FakeClock clock;
        TestEnv env;
        Registry hive(AppPaths::fromEnvironment().registryFolder());
        hive.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
        hive.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("HaushaltDB"),
                           RegValue::fromText(m_pg->conninfo(m_pg->passFile(QStringLiteral("falsch")))));
        EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"))}, MessageBoxes::Answer::No);
        QVERIFY(d.core->startUp(QString()));
        QVERIFY(QTest::qWaitFor([&] { return d.boxes.texts.join(QLatin1Char('|')).contains(QStringLiteral("die Anmeldung abgelehnt")); }, 10000));
        d.traffic(1000, 0);
        QVERIFY(d.display.figures.last().toolTip.endsWith(QStringLiteral("\nGemeinsames Protokoll: Anmeldung abgelehnt")));
        d.core->BackupConnection();
        QTest::qWait(100);
        QCOMPARE(d.boxes.texts.filter(QStringLiteral("die Anmeldung abgelehnt")).size(), 1);
        QVERIFY(!d.boxes.texts.join(QLatin1Char('|')).contains(QStringLiteral("falsch")));
    }

    // The server is set in the program: the link starts at once. Set to
    // another database, every row of this PC goes there too, once.
    void serverSetInTheProgram()
    {
        constexpr qint64 MiB = 1024 * 1024;
        FakeClock clock;
        TestEnv env;
        EngineDesk d(clock, {adapter(2, QStringLiteral("eth0"))}, MessageBoxes::Answer::No);
        QVERIFY(d.core->startUp(QString()));
        d.traffic(0, 0);
        d.traffic(MiB, 0);
        d.lineDrop();
        d.traffic(MiB, 0);
        d.lineDrop();
        QCOMPARE(d.core->household().status().state, HouseholdState::Off);

        HouseholdReactions& set = d.core->householdReactions();
        set.householdFieldAccepted(HouseholdField::HaushaltDB, conninfo());
        QTRY_COMPARE_WITH_TIMEOUT(d.core->household().status().state, HouseholdState::Connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server(QStringLiteral("SELECT count(*) FROM pegelwart.verbindungen")),
                                  QStringList{QStringLiteral("2")}, 10000);
        {
            Registry hive(AppPaths::fromEnvironment().registryFolder());
            RegValue stored;
            QVERIFY(hive.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("HaushaltDB"), stored));
            QCOMPARE(stored.text, conninfo()); // at once, not only at the exit
        }

        m_pg->sql(QStringLiteral("DROP DATABASE IF EXISTS pegelwart2"), QStringLiteral("postgres"));
        QVERIFY(m_pg->sql(QStringLiteral("CREATE DATABASE pegelwart2 OWNER familie"), QStringLiteral("postgres")));
        set.householdFieldAccepted(HouseholdField::HaushaltDB,
                                   QString(conninfo()).replace(QStringLiteral("dbname=pegelwart "),
                                                               QStringLiteral("dbname=pegelwart2 ")));
        QTRY_COMPARE_WITH_TIMEOUT(m_pg->sql(QStringLiteral("SELECT count(*) FROM pegelwart.verbindungen"),
                                            QStringLiteral("pegelwart2")),
                                  std::optional<QStringList>(QStringList{QStringLiteral("2")}), 10000);
        set.householdFieldAccepted(HouseholdField::HaushaltDB, conninfo());
        QTRY_COMPARE_WITH_TIMEOUT(d.core->household().status().state, HouseholdState::Connected, 10000);
        QCOMPARE(server(QStringLiteral("SELECT count(*), count(DISTINCT id) FROM pegelwart.verbindungen")),
                 QStringList{QStringLiteral("2|2")});

        // Off again: the link stops, the tooltip's second line goes.
        set.householdFieldAccepted(HouseholdField::HaushaltDB, QString());
        QTRY_COMPARE_WITH_TIMEOUT(d.core->household().status().state, HouseholdState::Off, 10000);
        d.traffic(0, 0);
        QVERIFY(!d.display.figures.last().toolTip.contains(QLatin1Char('\n')));
        d.core->shutDown();
    }

    // What the window's field takes: never a password, never a string libpq cannot read.
    void connectionField_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<bool>("told");
        const int db = int(HouseholdField::HaushaltDB);
        const int name = int(HouseholdField::HaushaltName);
        QTest::newRow("empty: off") << db << "  " << true << "" << false;
        QTest::newRow("as typed") << db << " host=nas dbname=pegelwart user=familie "
                                  << true << "host=nas dbname=pegelwart user=familie" << false;
        QTest::newRow("password taken out") << db << "host=nas password=Sup3rGeheim dbname='mein log'"
                                            << true << "dbname='mein log' host=nas" << true;
        QTest::newRow("a URI's password taken out") << db << "postgresql://familie:Sup3rGeheim@nas:5433/pegelwart"
                                                    << true << "user=familie dbname=pegelwart host=nas port=5433" << true;
        QTest::newRow("broken, with a password") << db << "host=nas password='Sup3rGeheim" << false
                                                 << "host=nas password='Sup3rGeheim" << true;
        QTest::newRow("no keyword") << db << "nas pegelwart" << false << "nas pegelwart" << true;
        QTest::newRow("name") << name << " Küche " << true << "Küche" << false;
        QTest::newRow("no name") << name << " " << false << " " << true;
    }
    void connectionField()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, taken);
        QFETCH(bool, told);
        const HouseholdFields::Check c = HouseholdFields::check(HouseholdField(field), typed);
        QCOMPARE(c.accepted, accepted);
        QCOMPARE(c.text, taken);
        QCOMPARE(!c.message.isEmpty(), told);
        QVERIFY(!c.message.contains(QStringLiteral("Sup3rGeheim")));
    }

    void toolTipLine_data()
    {
        QTest::addColumn<qint64>("ownDay");
        QTest::addColumn<qint64>("ownPeriod");
        QTest::addColumn<qint64>("othersDay");
        QTest::addColumn<qint64>("othersPeriod");
        QTest::addColumn<double>("freiVol");
        QTest::addColumn<QString>("line");
        constexpr qint64 MiB = 1024 * 1024;
        // Tariff: 5,00 € a month, 0,01 € a MB beyond the free volume.
        QTest::newRow("within the free volume")
            << 10 * MiB << 100 * MiB << 5 * MiB << 200 * MiB << 1000.0
            << "Haushalt (2 PCs): Heute 15,00 MB - Zeitraum 300,00 MB / 5,00 € - frei 700,00 MB";
        QTest::newRow("beyond it: the line pays once")
            << 0LL << 700 * MiB << 0LL << 500 * MiB << 1000.0
            << "Haushalt (2 PCs): Heute 0,00 MB - Zeitraum 1200,00 MB / 7,00 € - frei 0,00 MB";
        QTest::newRow("no free volume") << MiB << MiB << 0LL << MiB << 0.0
                                        << "Haushalt (2 PCs): Heute 1,00 MB - Zeitraum 2,00 MB / 5,02 €";
    }
    void toolTipLine()
    {
        QFETCH(qint64, ownDay);
        QFETCH(qint64, ownPeriod);
        QFETCH(qint64, othersDay);
        QFETCH(qint64, othersPeriod);
        QFETCH(double, freiVol);
        QFETCH(QString, line);
        OthersFigures others;
        others.day.vol = othersDay;
        others.period.vol = othersPeriod;
        others.pcs = 1;
        QCOMPARE(householdToolTipLine(OwnFigures{ownDay, ownPeriod, 5.0, freiVol, 0.01}, others), line);
    }

    void cleanupTestCase() { m_pg.reset(); }
};

QTEST_GUILESS_MAIN(TstHousehold)
#include "tst_household.moc"
