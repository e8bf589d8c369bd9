/*
 * Drives SaveConnection against a real log file opened through LogDatabase, and checks the row it
 * writes, the message box it shows on failure, and what stays on disk. Most tests build a TestEnv
 * first and then an OpenLog, which opens a fresh log under the environment's app path.
 * SaveConnection takes the log, a MeterState, the price per MB as typed text and the box sink, and
 * returns whether the row was stored. The data-driven rows trace how Dauer, Kosten and Interface
 * are derived. The later tests force failures by locking the file from a second connection,
 * copying it mid-run, or filling a small tmpfs.
 */
#include "common/paths.h"
#include "log/logdatabase.h"
#include "log/storeerror.h"
#include "log/recording.h"
#include "common/meterstate.h"
#include "support/logrows.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/logfiles.h"
#include "support/mounts.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using Answer = MessageBoxes::Answer;

namespace {

// Fixed start of every failed-save box. The store's own description is appended after the blank
// line, so checks match this prefix rather than the whole text.
const QString kSaveFailed =
    QStringLiteral("Beim Speichern der Verbindungsdaten ist ein Fehler aufgetreten !\n\n");

// Builds a finished connection from two timestamps. conVol is always rx + tx, so a row's Volumen
// can be checked against its two parts. The boot-clock stamps are left as MeterState sets them.
MeterState connection(const QDateTime& start, const QDateTime& end, qint64 rx, qint64 tx, double mb,
                      const QString& conIf)
{
    MeterState s;
    s.conStartDate = start.date();
    s.conStartTime = start.time();
    s.conEndDate = end.date();
    s.conEndTime = end.time();
    s.conVolRX = rx;
    s.conVolTX = tx;
    s.conVol = rx + tx;
    s.conMBCharged = mb;
    s.conIf = conIf;
    return s;
}

// One hour on eth0 with 2000 bytes received, 1000 sent and 1.5 MB charged. Tests that only need
// some valid connection use this and expect Volumen 3000.
MeterState plainConnection()
{
    return connection(QDateTime(QDate(2004, 3, 5), QTime(10, 0, 0)),
                      QDateTime(QDate(2004, 3, 5), QTime(11, 0, 0)), 2000, 1000, 1.5, QStringLiteral("eth0"));
}

QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Checks that the one box shown since `from` is the failed-save message carrying `storeText`.
void verifySaveFailed(const ScriptedMessageBoxes& boxes, int from, const QString& storeText)
{
    // Exactly one new box since `from`: each failure shows its box once and nothing else appears.
    // An empty storeText matches any text, for failures whose description the test does not pin
    // down.
    QCOMPARE(boxes.shown.size(), from + 1);
    const auto& box = boxes.shown[from];
    QVERIFY2(box.text.startsWith(kSaveFailed), qPrintable(box.text));
    QVERIFY2(box.text.size() > kSaveFailed.size(), "the store's own description follows");
    QVERIFY2(box.text.contains(storeText), qPrintable(box.text));
    QCOMPARE(box.caption, QStringLiteral("Fehler !"));
    QCOMPARE(box.icon, MessageBoxes::Icon::Exclamation);
    QCOMPARE(box.buttons, MessageBoxes::Buttons::Ok);
}

// A new, open log under the test's data folder.
struct OpenLog
{
    // Uses the app path read from the environment that TestEnv prepares.
    OpenLog() : OpenLog(AppPaths::fromEnvironment().appPath()) {}
    // Member order matters: boxes is declared before log, so it already exists when log is
    // constructed with it.
    explicit OpenLog(const QString& folder) : appPath(folder), log(boxes)
    {
        // Answers a prompt raised while opening with Yes. failsWithoutLog shows that No leaves the
        // log missing with no file, so Yes is what gives these tests an open log.
        boxes.queueAnswer(Answer::Yes);
        // Keeps the wait on a lock held elsewhere short, so failsWhileAnotherProgramWrites fails
        // quickly instead of stalling.
        log.setBusyTimeout(100);
        log.OpenLogDatabase(appPath, QStringLiteral("icdb.mdb"));
        // Forgets the boxes shown while opening, so every test counts boxes from zero.
        boxes.clear();
    }
    // appPath must end in a separator, because the file name is appended directly.
    QString path() const { return appPath + QStringLiteral("icdb.mdb"); }

    QString appPath;
    ScriptedMessageBoxes boxes;
    LogDatabase log;
};

} // namespace

// Lets MeterState travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(MeterState)

class TstRecording : public QObject
{
    Q_OBJECT

private slots:
    // preisMB is the price as typed, with a decimal comma. preis and kosten are the parsed price
    // and the cost the row must hold; the rows below show kosten as conMBCharged times the price,
    // kept to four decimals.
    void savesFinishedConnection_data()
    {
        QTest::addColumn<MeterState>("state");
        QTest::addColumn<QString>("preisMB");
        QTest::addColumn<qint64>("dauer");
        QTest::addColumn<double>("preis");
        QTest::addColumn<double>("kosten");
        QTest::addColumn<QString>("storedIf");

        const QString eth = QStringLiteral("eth0");
        const auto plain = [&](double mb, const QString& conIf) {
            return connection(at(2004, 3, 5, 10, 0, 0), at(2004, 3, 5, 10, 1, 0), 2000, 1000, mb, conIf);
        };
        // 23:59:50 to 00:00:20 on the next day is 30 s, so Dauer is taken from the dates as well
        // as the times.
        QTest::newRow("across midnight")
            << connection(at(2004, 3, 5, 23, 59, 50), at(2004, 3, 6, 0, 0, 20), 2000, 1000, 0.0, eth)
            << QStringLiteral("0,015") << qint64(30) << 0.015 << 0.0 << eth;
        // Without the boot clock's stamps a clock set back gives no negative Dauer.
        QTest::newRow("clock set back")
            << connection(at(2004, 3, 5, 12, 0, 0), at(2004, 3, 5, 11, 59, 0), 2000, 1000, 0.0, eth)
            << QStringLiteral("0,015") << qint64(0) << 0.015 << 0.0 << eth;
        // With them, Dauer is the time that really passed, whatever the stamps say.
        MeterState measured = connection(at(2004, 3, 5, 12, 0, 0), at(2004, 3, 5, 11, 59, 0), 2000, 1000, 0.0, eth);
        // The boot stamps are 90 400 ms apart, giving Dauer 90 even though the wall clock says -60
        // s.
        measured.conStartBootMs = 5000;
        measured.conEndBootMs = 5000 + 90'400;
        QTest::newRow("clock set back, boot clock")
            << measured << QStringLiteral("0,015") << qint64(90) << 0.015 << 0.0 << eth;
        // 2004 is a leap year, so 28 Feb to 1 Mar spans 29 Feb: two whole days plus one second.
        QTest::newRow("over two days")
            << connection(at(2004, 2, 28, 10, 0, 0), at(2004, 3, 1, 10, 0, 1), 2000, 1000, 0.0, eth)
            << QStringLiteral("0,015") << qint64(2 * 86400 + 1) << 0.015 << 0.0 << eth;
        // 10 MB × 0.015 = 0.15.
        QTest::newRow("0,015 per MB, 10 MB")
            << plain(10.0, eth) << QStringLiteral("0,015") << qint64(60) << 0.015 << 0.15 << eth;
        QTest::newRow("within the free volume")
            << plain(0.0, eth) << QStringLiteral("0,015") << qint64(60) << 0.015 << 0.0 << eth;
        // 0.001 × 1.25 = 0.00125, a tie at the fifth decimal, which goes to the even 0.0012.
        QTest::newRow("exact half down to even")
            << plain(0.001, eth) << QStringLiteral("1,25") << qint64(60) << 1.25 << 0.0012 << eth;
        // 0.0005 × 0.7 = 0.00035, which goes up to the even 0.0004.
        QTest::newRow("exact half up to even")
            << plain(0.0005, eth) << QStringLiteral("0,7") << qint64(60) << 0.7 << 0.0004 << eth;
        // Blanks around the price are trimmed, and a whole number needs no comma: 2 MB × 1 = 2.
        QTest::newRow("price with blanks and no fraction")
            << plain(2.0, eth) << QStringLiteral(" 1 ") << qint64(60) << 1.0 << 2.0 << eth;

        // Interface keeps at most 63 characters; a longer name loses its tail.
        const QString sixtyThree(63, QLatin1Char('i'));
        QTest::newRow("80 characters cut to 63")
            << plain(0, QString(80, QLatin1Char('x'))) << QStringLiteral("0,015") << qint64(60) << 0.015
            << 0.0 << QString(63, QLatin1Char('x'));
        QTest::newRow("63 characters kept")
            << plain(0, sixtyThree) << QStringLiteral("0,015") << qint64(60) << 0.015 << 0.0 << sixtyThree;
        // Counting is by characters, not encoded bytes, so 70 umlauts still give 63.
        QTest::newRow("umlauts counted as characters")
            << plain(0, QString(70, QChar(u'ü'))) << QStringLiteral("0,015") << qint64(60) << 0.015 << 0.0
            << QString(63, QChar(u'ü'));
        QTest::newRow("euro signs counted as characters")
            << plain(0, QString(80, QChar(u'€'))) << QStringLiteral("0,015") << qint64(60) << 0.015 << 0.0
            << QString(63, QChar(u'€'));
        const QString emoji = QStringLiteral("\U0001F4F6"); // one character, two UTF-16 units
        // 62 letters plus the emoji make 63 characters, so the cut falls after the pair and only
        // "bc" is lost.
        QTest::newRow("pair of surrogates at the cut kept whole")
            << plain(0, QString(62, QLatin1Char('a')) + emoji + QStringLiteral("bc"))
            << QStringLiteral("0,015") << qint64(60) << 0.015 << 0.0 << QString(62, QLatin1Char('a')) + emoji;
        // Here the emoji is the 64th character and is dropped whole, never leaving half a pair.
        QTest::newRow("pair of surrogates after the cut dropped")
            << plain(0, QString(63, QLatin1Char('a')) + emoji) << QStringLiteral("0,015") << qint64(60)
            << 0.015 << 0.0 << QString(63, QLatin1Char('a'));
        // The trailing NUL characters are not stored, leaving just eth0.
        QTest::newRow("NUL padding dropped") << plain(0, QStringLiteral("eth0") + QString(20, QChar(u'\0')))
                                             << QStringLiteral("0,015") << qint64(60) << 0.015 << 0.0 << eth;
    }
    // Every case saves into a fresh log, so its row is the only one and gets ID 1. No box may be
    // shown on success.
    void savesFinishedConnection()
    {
        QFETCH(MeterState, state);
        QFETCH(QString, preisMB);
        QFETCH(qint64, dauer);
        QFETCH(double, preis);
        QFETCH(double, kosten);
        QFETCH(QString, storedIf);
        TestEnv env;
        OpenLog open;
        QVERIFY(!open.log.dbMissing());

        QVERIFY(SaveConnection(open.log, state, preisMB, open.boxes));
        QCOMPARE(open.boxes.shown.size(), 0);
        QCOMPARE(logRowCount(open.log), 1LL);
        const auto row = open.log.lastRow();
        QVERIFY(row);
        QCOMPARE(row->ID, std::optional<qint64>(1));
        QCOMPARE(row->Datum, std::optional<QDate>(state.conStartDate));
        QCOMPARE(row->Beginn, std::optional<QTime>(state.conStartTime));
        QCOMPARE(row->Ende, std::optional<QTime>(state.conEndTime));
        QCOMPARE(row->Dauer, std::optional<qint64>(dauer));
        QCOMPARE(row->VolumenRX, std::optional<qint64>(2000));
        QCOMPARE(row->VolumenTX, std::optional<qint64>(1000));
        QCOMPARE(row->Volumen, std::optional<qint64>(3000));
        QCOMPARE(row->PreisMB, std::optional<double>(preis));
        QCOMPARE(row->Kosten, std::optional<double>(kosten));
        QCOMPARE(row->Interface, std::optional<QString>(storedIf));
    }

    // Volumes past the 32-bit ranges, up to a terabyte, must come back exact.
    void volumesBeyond32Bits_data()
    {
        QTest::addColumn<qint64>("rx");
        QTest::addColumn<qint64>("tx");
        QTest::newRow("beyond 2^31") << qint64(2'147'483'648) << qint64(2'147'483'647);
        QTest::newRow("beyond 2^32") << qint64(5'000'000'000) << qint64(4'294'967'297);
        QTest::newRow("a terabyte") << qint64(1'099'511'627'776) << qint64(1);
    }
    void volumesBeyond32Bits()
    {
        QFETCH(qint64, rx);
        QFETCH(qint64, tx);
        TestEnv env;
        OpenLog open;
        MeterState s = plainConnection();
        s.conVolRX = rx;
        s.conVolTX = tx;
        QVERIFY(SaveConnection(open.log, s, QStringLiteral("0,015"), open.boxes));
        const auto row = open.log.lastRow();
        QCOMPARE(row->VolumenRX, std::optional<qint64>(rx));
        QCOMPARE(row->VolumenTX, std::optional<qint64>(tx));
        QCOMPARE(row->Volumen, std::optional<qint64>(rx + tx));
        // A second connection reads the file directly. typeof must say integer, so the sum is
        // stored as a 64-bit integer, not as a real that could round.
        RawConnection raw(open.path());
        QCOMPARE(
            raw.value(QStringLiteral("SELECT typeof(Volumen) || ' ' || Volumen FROM tbl_Data")).toString(),
            QStringLiteral("integer ") + QString::number(rx + tx));
    }

    // Prices the parser refuses: empty, letters, a decimal point instead of the comma, and a
    // thousands separator.
    void priceThatIsNoNumberFails_data()
    {
        QTest::addColumn<QString>("preisMB");
        QTest::newRow("empty") << QString();
        QTest::newRow("letters") << QStringLiteral("abc");
        QTest::newRow("decimal point") << QStringLiteral("0.015");
        QTest::newRow("grouped") << QStringLiteral("1.000,5");
    }
    void priceThatIsNoNumberFails()
    {
        QFETCH(QString, preisMB);
        TestEnv env;
        OpenLog open;
        // A refused price fails the save, shows the failed-save box and writes no row.
        QVERIFY(!SaveConnection(open.log, plainConnection(), preisMB, open.boxes));
        verifySaveFailed(open.boxes, 0, QString());
        QCOMPARE(logRowCount(open.log), 0LL);
    }

    void failsWithoutLog()
    {
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        ScriptedMessageBoxes boxes;
        // No declines to create the log, so it stays missing.
        boxes.queueAnswer(Answer::No);
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, QStringLiteral("icdb.mdb"));
        QVERIFY(log.dbMissing());
        boxes.clear();

        // Once per recording, without looking at dbMissing first.
        QVERIFY(!SaveConnection(log, plainConnection(), QStringLiteral("0,015"), boxes));
        verifySaveFailed(boxes, 0, QString());
        // A second save shows a second box, so a failure is reported on every save.
        QVERIFY(!SaveConnection(log, plainConnection(), QStringLiteral("0,015"), boxes));
        verifySaveFailed(boxes, 1, QString());
        // Saving never creates the file whose creation was declined.
        QVERIFY(!QFileInfo::exists(appPath + QStringLiteral("icdb.mdb")));
    }

    void committedRowOutlivesTheProcess()
    {
        TestEnv env;
        OpenLog open;
        QVERIFY(SaveConnection(open.log, plainConnection(), QStringLiteral("0,015"), open.boxes));

        // What a crash leaves on the disk: the files as they are, the log still open.
        const QString crashed = env.root() + QStringLiteral("/crashed/");
        QVERIFY(QDir().mkpath(crashed));
        // The -wal file holds commits not yet checkpointed into the main file. Copying both, where
        // they exist, reproduces what a crash would leave.
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            if (QFileInfo::exists(open.path() + suffix))
                QVERIFY(QFile::copy(open.path() + suffix, crashed + QStringLiteral("icdb.mdb") + suffix));
        }
        ScriptedMessageBoxes boxes;
        LogDatabase after(boxes);
        // Opening the copy must find the row, so a true return from SaveConnection means the row
        // had already reached the disk.
        after.OpenLogDatabase(crashed, QStringLiteral("icdb.mdb"));
        QVERIFY(!after.dbMissing());
        QCOMPARE(logRowCount(after), 1LL);
        QCOMPARE(after.lastRow()->Volumen, std::optional<qint64>(3000));
    }

    void failsWhileAnotherProgramWrites()
    {
        TestEnv env;
        OpenLog open;
        QVERIFY(SaveConnection(open.log, plainConnection(), QStringLiteral("0,015"), open.boxes));
        const auto before = open.log.lastRow();

        // BEGIN IMMEDIATE takes SQLite's write lock on a second connection, so the next save meets
        // a locked file.
        RawConnection other(open.path());
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(!SaveConnection(open.log, plainConnection(), QStringLiteral("0,015"), open.boxes));
        // The box names the lock fault first, then SQLite's own text on its own line.
        verifySaveFailed(open.boxes, 0, storeFaultText(StoreFault::Locked) + QStringLiteral("\ndatabase is locked"));
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));

        QCOMPARE(logRowCount(open.log), 1LL);
        // The failed save left the earlier row as it was.
        QCOMPARE(open.log.lastRow()->Volumen, before->Volumen);
        // Nothing is retried, but the next connection is recorded again.
        QVERIFY(SaveConnection(open.log, plainConnection(), QStringLiteral("0,015"), open.boxes));
        // ID 2 shows that the refused save left no row behind.
        QCOMPARE(open.log.lastRow()->ID, std::optional<qint64>(2));
    }

    void diskFullKeepsStoredRows()
    {
        // A 256 KiB tmpfs is how this test runs out of space; without root the test is skipped.
        if (!TestEnv::isRoot())
            QSKIP("mounting a small tmpfs needs root");
        TestEnv env;
        const QString folder = env.root() + QStringLiteral("/small/");
        ScopedMount mount = ScopedMount::tmpfs(folder, "256k");
        QVERIFY(mount.ok());
        // Counts the rows stored so far, starting with the first one below.
        qint64 saved = 1;
        {
            OpenLog open(folder);
            QVERIFY(!open.log.dbMissing());
            MeterState first = plainConnection();
            // A first row past 32 bits must survive the full disk unchanged.
            first.conVolRX = 5'000'000'000;
            QVERIFY(SaveConnection(open.log, first, QStringLiteral("0,015"), open.boxes));
            // fillUp uses up the folder's free space, so the saves below run into a full disk.
            fillUp(folder);

            // Each connection either lands whole or not at all.
            bool failed = false;
            // Saves until the first failure, at most 1000 times; each success adds one to saved.
            for (int i = 0; i < 1000 && !failed; ++i) {
                if (SaveConnection(open.log, plainConnection(), QStringLiteral("0,015"), open.boxes))
                    ++saved;
                else
                    failed = true;
            }
            QVERIFY(failed);
            // Index 0 shows the successful saves raised no box; the single box carries the
            // disk-full fault with SQLite's text.
            verifySaveFailed(open.boxes, 0, storeFaultText(StoreFault::DiskFull) + QStringLiteral("\ndatabase or disk is full"));
            QCOMPARE(logRowCount(open.log), saved);
            {
                // A separate connection must see the same count, so no half-written row is visible
                // from outside either.
                RawConnection raw(open.path());
                QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")).toLongLong(), saved);
                QCOMPARE(
                    raw.value(QStringLiteral("SELECT VolumenRX FROM tbl_Data WHERE ID = 1")).toLongLong(),
                    5'000'000'000LL);
            }

            // Freeing the space lets the very next save succeed without reopening the log.
            QVERIFY(QFile::remove(folder + QStringLiteral("filler")));
            QVERIFY(SaveConnection(open.log, plainConnection(), QStringLiteral("0,015"), open.boxes));
            QCOMPARE(logRowCount(open.log), saved + 1);
            // Closed before the block ends, so the checks below read a finished file.
            open.log.CloseLogDatabase();
        }
        RawConnection raw(folder + QStringLiteral("icdb.mdb"));
        // integrity_check must report ok, and the count must include the save made after the space
        // came back.
        QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")).toLongLong(), saved + 1);
    }
};

QTEST_GUILESS_MAIN(TstRecording)
#include "tst_recording.moc"
