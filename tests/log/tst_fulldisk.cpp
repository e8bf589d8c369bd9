// The log and the key store on a small file system that fills up, or a folder
// turned read-only, while they are in use: writes fail with their messages,
// nothing already written is lost or damaged, and writing picks up again once
// space returns.

#include "log/logdatabase.h"
#include "log/storeerror.h"
#include "settings/registry.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/logfiles.h"
#include "support/logrows.h"
#include "support/mounts.h"

#include <QDir>
#include <QTest>

using Answer = MessageBoxes::Answer;

namespace {

constexpr auto HKLM = RegRoot::HKEY_LOCAL_MACHINE;
const QString kFile = QStringLiteral("icdb.mdb");

ConnectionRecord row(int n)
{
    ConnectionRecord r;
    r.Datum = QDate(2004, 3, 1).addDays(n % 28);
    r.Beginn = QTime(8, 0, 0);
    r.Ende = QTime(9, 0, 0);
    r.Dauer = 3600;
    r.VolumenTX = n;
    r.VolumenRX = 2 * n;
    r.Volumen = 3 * n;
    r.PreisMB = 0.015;
    r.Kosten = 0.5;
    // Long texts, so a few rows need a new page.
    r.Interface = QStringLiteral("eth0 (Leitung %1) ").arg(n).leftJustified(60, QLatin1Char('x'));
    return r;
}

QString backupValue(const Registry& reg, const QString& name)
{
    RegValue v;
    return reg.ReadRegValue(HKLM, programKey(), name, v) ? v.text : QStringLiteral("<unreadable>");
}

} // namespace

class TstFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void obstacleWhileRunning_data()
    {
        QTest::addColumn<bool>("readOnly"); // else the disk fills up
        QTest::newRow("disk full") << false;
        QTest::newRow("folder turned read-only") << true;
    }
    void obstacleWhileRunning()
    {
        QFETCH(bool, readOnly);
        if (!TestEnv::isRoot())
            QSKIP("mounting a small tmpfs needs root");
        TestEnv env;
        const QString root = env.root() + QStringLiteral("/small");
        ScopedMount disk = ScopedMount::tmpfs(root, "1m");
        QVERIFY(disk.ok());
        const QString appPath = root + QStringLiteral("/data/");
        QVERIFY(QDir().mkpath(appPath));

        Registry reg(root + QStringLiteral("/registry"));
        QVERIFY(reg.CreateRegKey(HKLM, programKey(), QString()));
        ScriptedMessageBoxes boxes;
        AppRegistry app(reg, boxes);
        boxes.queueAnswer(Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kFile);
        QVERIFY(!log.dbMissing());
        int n = 0;
        for (; n < 20; ++n)
            QVERIFY(log.appendRow(row(n)));
        app.SaveAppValue(QStringLiteral("lastVolRX"), QStringLiteral("1000"));
        boxes.clear();

        std::optional<ScopedMount> ro;
        if (readOnly) {
            ro.emplace(ScopedMount::readOnlyBind(root));
            QVERIFY(ro->ok());
        } else {
            fillUp(root);
        }

        // A full disk refuses rows, each with SQLite's reason on its own line.
        // A folder turned read-only refuses new files only: the log writes on
        // through the file it holds open.
        int refused = 0;
        QString error;
        for (int i = 0; i < (readOnly ? 3 : 200) && refused < 3; ++i, ++n) {
            if (!appended(log, row(n), error))
                ++refused;
        }
        if (readOnly) {
            QCOMPARE(refused, 0);
        } else {
            QCOMPARE(refused, 3);
            const QStringList lines = error.split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0], storeFaultText(StoreFault::DiskFull));
            QVERIFY2(lines[1].contains(QStringLiteral("full")), qPrintable(error));
        }
        const qint64 kept = logRowCount(log);
        QVERIFY(kept >= 20);
        // The backup every few seconds, and the settings through an AppRegistry
        // of their own on the same store: one message while the fault lasts.
        AppRegistry recovery(reg, boxes);
        app.SaveAppValue(QStringLiteral("lastVolRX"), QStringLiteral("2000"));
        for (int backup = 0; backup < 5; ++backup)
            QVERIFY(!recovery.SaveAppValues({{QStringLiteral("lastVolRX"), QString::number(2001 + backup)},
                                             {QStringLiteral("lastVolTX"), QStringLiteral("7")}}));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Error creating Registry-Key !")});
        QCOMPARE(backupValue(reg, QStringLiteral("lastVolRX")), QStringLiteral("1000"));

        // Space returns: writing picks up on the same connection, nothing lost.
        if (readOnly)
            ro.reset();
        else
            QVERIFY(QFile::remove(root + QStringLiteral("/filler")));
        QVERIFY2(appended(log, row(n), error), qPrintable(error));
        QCOMPARE(logRowCount(log), kept + 1);
        QCOMPARE(log.lastRow()->VolumenTX, std::optional<qint64>(n));
        boxes.clear();
        app.SaveAppValue(QStringLiteral("lastVolRX"), QStringLiteral("3000"));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(backupValue(reg, QStringLiteral("lastVolRX")), QStringLiteral("3000"));

        // A new fault after that success is told again.
        if (readOnly) {
            ro.emplace(ScopedMount::readOnlyBind(root));
            QVERIFY(ro->ok());
        } else {
            fillUp(root);
        }
        recovery.SaveAppValue(QStringLiteral("lastVolRX"), QStringLiteral("4000"));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Error creating Registry-Key !")});
        if (readOnly)
            ro.reset();
        else
            QVERIFY(QFile::remove(root + QStringLiteral("/filler")));
        log.CloseLogDatabase();

        RawConnection check(appPath + kFile);
        QCOMPARE(check.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(check.value(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")).toLongLong(), kept + 1);
        QCOMPARE(check.value(QStringLiteral("SELECT COUNT(*) FROM tbl_Data WHERE VolumenTX < 20")).toInt(), 20);
    }
};

QTEST_GUILESS_MAIN(TstFullDisk)
#include "tst_fulldisk.moc"
