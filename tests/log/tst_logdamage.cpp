// Damaged logs as a crash, a full disk or another program leave them: every
// one either opens with the rows it soundly holds or ends in the two messages
// of a failed open, and nothing done with it afterwards crashes.

#include "common/paths.h"
#include "log/logdatabase.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/logfiles.h"
#include "support/logrows.h"
#include "support/mounts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTest>
#include <QTranslator>

using Answer = MessageBoxes::Answer;

namespace {

const QString kFile = QStringLiteral("icdb.mdb");
const QString kOpenFailed = QStringLiteral("Fehler beim Öffnen der Verbindungsdatenbank !\nEs können keine "
                                           "Verbindungen eingelesen oder protokolliert werden !");
const QString kCutShort =
    QStringLiteral("Die Datei ist beschädigt: sie ist kürzer, als ihre Seiten verlangen.");
constexpr int kRows = 300; // enough for the table to span several pages

ConnectionRecord row(int n)
{
    ConnectionRecord r;
    r.Datum = QDate(2004, 1, 1).addDays(n / 10);
    r.Beginn = QTime(10, 0, 0);
    r.Ende = QTime(10, 1, 0);
    r.Dauer = 60;
    r.VolumenTX = 1000 + n;
    r.VolumenRX = 2000 + n;
    r.Volumen = 3000 + 2 * n;
    r.PreisMB = 0.015;
    r.Kosten = 0.25;
    r.Interface = QStringLiteral("eth0 (Leitung %1)").arg(n);
    return r;
}

// A sound, closed log of `rows` connections; its WAL is checkpointed and gone.
QByteArray soundLog(const QString& appPath, int rows)
{
    {
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kFile);
        for (int n = 0; n < rows; ++n)
            log.appendRow(row(n));
        log.CloseLogDatabase();
    }
    return fileBytes(appPath + kFile);
}

int pageSize(const QByteArray& db)
{
    const int raw = (quint8(db.at(16)) << 8) | quint8(db.at(17));
    return raw == 1 ? 65536 : raw;
}

// Everything the rest of the program asks of an open log; on a sound one the
// answers agree with each other.
void useTheLog(LogDatabase& log)
{
    const qint64 count = logRowCount(log);
    const auto last = log.lastRow();
    const Result<LogTotals> all = log.sumRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    QVERIFY2(all, qPrintable(all.reason()));
    QCOMPARE(qint64(logRows(log).size()), count);
    QCOMPARE(bool(last), count > 0);
    QCOMPARE(all->Dauer, 60 * count);
    QString error;
    QVERIFY2(appended(log, row(0), error), qPrintable(error));
    QCOMPARE(logRowCount(log), count + 1);
}

} // namespace

class TstLogDamage : public QObject
{
    Q_OBJECT

    QByteArray m_sound; // a closed log of kRows connections

private slots:
    void initTestCase()
    {
        {
            TestEnv env;
            m_sound = soundLog(AppPaths::fromEnvironment().appPath(), kRows);
        }

        // The failure texts as the user sees them: Qt's own words in German.
        auto* translator = new QTranslator(this);
        QVERIFY(translator->load(QStringLiteral("qtbase_de"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(translator);
    }

    void damagedLog_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<qint64>("cut"); // bytes kept; negative counts from the end; in pages when "pages"
        // SQLite's reason on its own line, or the whole text of our own; "" when the log opens.
        QTest::addColumn<QString>("reason");

        QTest::newRow("zero-length file")
            << QStringLiteral("cut") << 0LL << QStringLiteral("no such table: tbl_Data");
        QTest::newRow("cut inside the magic")
            << QStringLiteral("cut") << 10LL << QStringLiteral("file is not a database");
        QTest::newRow("cut inside the header")
            << QStringLiteral("cut") << 60LL << QStringLiteral("database disk image is malformed");
        QTest::newRow("only the header")
            << QStringLiteral("cut") << 100LL << QStringLiteral("database disk image is malformed");
        QTest::newRow("only the first page")
            << QStringLiteral("pages") << 1LL << QStringLiteral("database disk image is malformed");
        QTest::newRow("first two pages")
            << QStringLiteral("pages") << 2LL << QStringLiteral("database disk image is malformed");
        QTest::newRow("last page gone")
            << QStringLiteral("pages") << -1LL << QStringLiteral("database disk image is malformed");
        QTest::newRow("cut inside the last page") << QStringLiteral("cut") << -100LL << kCutShort;
        QTest::newRow("foreign SQLite file")
            << QStringLiteral("foreign") << 0LL << QStringLiteral("no such table: tbl_Data");
        QTest::newRow("directory in its place")
            << QStringLiteral("directory") << 0LL << QStringLiteral("unable to open database file");
        QTest::newRow("garbage WAL beside a sound log") << QStringLiteral("garbage wal") << 0LL << QString();
        QTest::newRow("shared memory file of garbage") << QStringLiteral("garbage shm") << 0LL << QString();
    }
    void damagedLog()
    {
        QFETCH(QString, damage);
        QFETCH(qint64, cut);
        QFETCH(QString, reason);
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        const QString path = appPath + kFile;
        const QByteArray& sound = m_sound;
        QVERIFY(writeFile(path, sound));
        const int page = pageSize(sound);
        QVERIFY(sound.size() >= 6 * page);

        if (damage == QLatin1String("cut") || damage == QLatin1String("pages")) {
            const qint64 n = damage == QLatin1String("pages") ? cut * page : cut;
            QVERIFY(writeFile(path, sound.left(n >= 0 ? n : sound.size() + n)));
        } else if (damage == QLatin1String("foreign")) {
            QVERIFY(QFile::remove(path));
            RawConnection other(path);
            QVERIFY(other.exec(QStringLiteral("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT)")));
            QVERIFY(other.exec(QStringLiteral("INSERT INTO moz_places (url) VALUES ('about:blank')")));
        } else if (damage == QLatin1String("directory")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
        } else if (damage == QLatin1String("garbage wal")) {
            QVERIFY(writeFile(path + QLatin1String("-wal"),
                              QByteArray("\x37\x7f\x06\x82 not a WAL ").repeated(300)));
        } else if (damage == QLatin1String("garbage shm")) {
            QVERIFY(writeFile(path + QLatin1String("-shm"), QByteArray(32768, '\xA5')));
        }
        const QByteArray before = fileBytes(path);

        ScriptedMessageBoxes boxes;
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kFile);
        if (reason.isEmpty()) {
            QVERIFY2(!log.dbMissing(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
            QCOMPARE(logRowCount(log), qint64(kRows));
            useTheLog(log);
            return;
        }

        QVERIFY(log.dbMissing());
        QCOMPARE(boxes.shown.size(), 2);
        if (reason == kCutShort) {
            QCOMPARE(boxes.shown[0].text, reason);
        } else {
            // Qt's German words first, SQLite's own reason on a line of its own.
            const QStringList lines = boxes.shown[0].text.split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 2);
            QVERIFY2(!lines[0].isEmpty() && !lines[0].contains(reason), qPrintable(lines[0]));
            QCOMPARE(lines[1], reason);
        }
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("Database - Error !"));
        QCOMPARE(boxes.shown[1].text, kOpenFailed);
        // The rejected file is left for the user to rescue; the log stays unusable all run.
        QCOMPARE(fileBytes(path), before);
        QVERIFY(!log.isOpen());
        QVERIFY(!log.lastRow());
        QString error;
        QVERIFY(!appended(log, row(0), error));
        QVERIFY(!error.isEmpty());
        log.CloseLogDatabase();
    }

    // Damage inside the pages shows only when a query reaches it, and checking
    // every page at each start would cost seconds on a large log. Whatever
    // fails then fails with its message; nothing crashes.
    void damageInsideThePages_data()
    {
        QTest::addColumn<int>("pageNo"); // 1-based, as SQLite counts
        QTest::addColumn<char>("fill");
        QTest::newRow("second page zeroed") << 2 << '\0';
        QTest::newRow("middle page of noise") << -2 << '\xA5';
        QTest::newRow("last page of noise") << -1 << '\x0d';
    }
    void damageInsideThePages()
    {
        QFETCH(int, pageNo);
        QFETCH(char, fill);
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        QByteArray bytes = m_sound;
        const int page = pageSize(bytes);
        const qsizetype pages = bytes.size() / page;
        const qsizetype at = (pageNo > 0 ? pageNo - 1 : (pageNo == -2 ? pages / 2 : pages - 1)) * page;
        bytes.replace(at, page, QByteArray(page, fill));
        QVERIFY(writeFile(appPath + kFile, bytes));

        ScriptedMessageBoxes boxes;
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kFile);
        if (log.dbMissing()) {
            QCOMPARE(boxes.shown.size(), 2);
            return;
        }
        QVERIFY(logRowCount(log) <= kRows);
        log.lastRow();
        (void)log.sumRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
        logRows(log);
        QString error;
        if (!appended(log, row(0), error))
            QVERIFY2(error.contains(QLatin1Char('\n')), qPrintable(error));
        log.CloseLogDatabase();
    }

    // A crash while rows were being written leaves the log with its WAL, which
    // the crash or a full disk may have cut anywhere: every committed row whose
    // frames are whole comes back, the rest is dropped, never a broken log.
    void walCutAnywhere()
    {
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        const QString path = appPath + kFile;
        constexpr int base = 20;
        constexpr int added = 40;
        soundLog(appPath, base);
        QByteArray db;
        QByteArray wal;
        {
            RawConnection writer(path);
            QVERIFY(writer.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
            QVERIFY(writer.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
            for (int n = 0; n < added; ++n)
                QVERIFY(writer.exec(
                    QStringLiteral("INSERT INTO tbl_Data (Datum, Dauer) VALUES ('2005-01-01', 60)")));
            // Copied while the writer holds them, as a crash would leave them.
            db = fileBytes(path);
            wal = fileBytes(path + QLatin1String("-wal"));
        }
        QVERIFY(wal.size() > 32);
        const qsizetype frame = 24 + pageSize(db);

        qint64 previous = -1;
        for (qsizetype n : {qsizetype(0), qsizetype(16), qsizetype(32), 32 + frame / 2, 32 + frame,
                            32 + 3 * frame + 7, wal.size() / 2, wal.size() - 1, wal.size()}) {
            QFile::remove(path + QLatin1String("-shm"));
            QVERIFY(writeFile(path, db));
            QVERIFY(writeFile(path + QLatin1String("-wal"), wal.left(n)));
            ScriptedMessageBoxes boxes;
            LogDatabase log(boxes);
            log.OpenLogDatabase(appPath, kFile);
            QVERIFY2(!log.dbMissing(), qPrintable(QString::number(n) + boxes.texts().join(QLatin1Char('|'))));
            const qint64 count = logRowCount(log);
            QVERIFY2(count >= base && count <= base + added, qPrintable(QString::number(count)));
            QVERIFY(count >= previous); // a longer WAL never gives fewer rows
            if (n == wal.size())
                QCOMPARE(count, qint64(base + added));
            previous = count;
            useTheLog(log);
            log.CloseLogDatabase();
        }
    }

    // The log was deleted but its WAL stayed: a new log must not take the old
    // one's pages for its own.
    void walWithoutItsDatabase_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("answer Yes") << true;
        QTest::newRow("answer No") << false;
    }
    void walWithoutItsDatabase()
    {
        QFETCH(bool, create);
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        const QString path = appPath + kFile;
        soundLog(appPath, 5);
        QByteArray wal;
        {
            RawConnection writer(path);
            QVERIFY(writer.exec(QStringLiteral("PRAGMA journal_mode = WAL")));
            QVERIFY(writer.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
            for (int n = 0; n < 50; ++n)
                QVERIFY(writer.exec(
                    QStringLiteral("INSERT INTO tbl_Data (Datum, Dauer) VALUES ('2005-01-01', 60)")));
            wal = fileBytes(path + QLatin1String("-wal"));
        }
        QVERIFY(wal.size() > 32);
        QVERIFY(QFile::remove(path));
        QFile::remove(path + QLatin1String("-shm"));
        QVERIFY(writeFile(path + QLatin1String("-wal"), wal));
        QVERIFY(QFileInfo::exists(path + QLatin1String("-wal")));

        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(create ? Answer::Yes : Answer::No);
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kFile);
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("Datenbank anlegen"));
        if (!create) {
            QVERIFY(log.dbMissing());
            QCOMPARE(boxes.shown.size(), 3);
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        QVERIFY2(!log.dbMissing(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(logRowCount(log), 0LL);
        useTheLog(log);
        log.CloseLogDatabase();
        RawConnection check(path);
        QCOMPARE(check.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(check.value(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TstLogDamage)
#include "tst_logdamage.moc"
