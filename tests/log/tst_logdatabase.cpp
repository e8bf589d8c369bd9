/*
 * Drives LogDatabase through opening, creating, appending and closing real SQLite log files, while
 * ScriptedMessageBoxes answers each question the store asks and records every box it shows. Each
 * test builds a TestEnv, takes the app folder from AppPaths, and prepares the file through
 * makeLog, a RawConnection, raw bytes, a mount or a file flag. It then opens the log and checks
 * the recorded boxes, dbMissing and the bytes left on disk. RawConnection opens the file a second
 * time so that stored values and schema are seen as another program would see them.
 * verifyOpenFailed holds the two-box failure shape that the failing tests share.
 */
#include "common/paths.h"
#include "log/logdatabase.h"
#include "log/storeerror.h"
#include "support/logrows.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"
#include "support/logfiles.h"
#include "support/mounts.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// Registers StoreFault so QTest::addColumn<StoreFault> and QFETCH can carry it as a data column in
// rejectsFilesThatCannotBeWritten.
Q_DECLARE_METATYPE(StoreFault)

using Answer = MessageBoxes::Answer;
using Icon = MessageBoxes::Icon;

namespace {

// filePath is expected to equal appPath followed directly by this name, so the app folders used
// here end in a slash, as "/blocked/" does below.
const QString kMainFile = QStringLiteral("icdb.mdb");
// The text the second box must show after every failed open; it is compared exactly, not by
// substring.
const QString kOpenFailed = QStringLiteral("Fehler beim Öffnen der Verbindungsdatenbank !\nEs können keine "
                                           "Verbindungen eingelesen oder protokolliert werden !");

// Builds a complete record from a few numbers. Beginn is fixed at 10:00:00, Ende is Beginn plus
// dauer seconds, Volumen is tx + rx and PreisMB is fixed. For example, row(d, 60, 100, 200, 0.5,
// "eth0") spans 10:00:00 to 10:01:00 with Volumen 300.
ConnectionRecord row(const QDate& datum, qint64 dauer, qint64 tx, qint64 rx, double kosten,
                     const QString& iface)
{
    ConnectionRecord r;
    r.Datum = datum;
    r.Beginn = QTime(10, 0, 0);
    r.Ende = QTime(10, 0, 0).addSecs(dauer);
    r.Dauer = dauer;
    r.VolumenTX = tx;
    r.VolumenRX = rx;
    r.Volumen = tx + rx;
    r.PreisMB = 0.015;
    r.Kosten = kosten;
    r.Interface = iface;
    return r;
}

// A new log at `appPath` holding `rows`, closed again.
bool makeLog(const QString& appPath, const QList<ConnectionRecord>& rows)
{
    // A fresh TestEnv has no log, so the store asks whether to create one; a single Yes answers
    // that single question.
    ScriptedMessageBoxes boxes;
    boxes.queueAnswer(Answer::Yes);
    LogDatabase log(boxes);
    log.OpenLogDatabase(appPath, kMainFile);
    // Reports failure to the caller instead of failing the test here, so every caller wraps
    // makeLog in QVERIFY.
    if (log.dbMissing())
        return false;
    for (const auto& r : rows) {
        if (!log.appendRow(r))
            return false;
    }
    // Closes the log so that the caller's own LogDatabase or RawConnection later meets the file
    // without this connection still open.
    log.CloseLogDatabase();
    return true;
}

// Reads through an independent connection, in ID order. RawConnection::rows returns an empty list
// on an SQL error, so a file that cannot be read shows up as having no rows.
QList<QVariantList> storedRows(const QString& path)
{
    RawConnection raw(path);
    return raw.rows(QStringLiteral("SELECT * FROM tbl_Data ORDER BY ID"));
}

// Lists files, folders and hidden entries, sorted by name, so any extra file left beside the log
// shows up in the comparison.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The two messages of a failed open, the first carrying `storeText`.
// `fault`: the German words that lead the store's description, the engine's text below them.
void verifyOpenFailed(const ScriptedMessageBoxes& boxes, int first, const QString& storeText,
                      StoreFault fault = StoreFault::Other)
{
    // Exactly two boxes must follow index first: the store's error and then kOpenFailed. first is
    // 1 when the create question came before them.
    QCOMPARE(boxes.shown.size(), first + 2);
    const auto& error = boxes.shown[first];
    // The store's or engine's wording must appear somewhere in the first box; the box text is
    // printed if it does not.
    QVERIFY2(error.text.contains(storeText), qPrintable(error.text));
    // For a named fault the box must hold exactly two lines: storeFaultText(fault), then a
    // non-empty engine message. StoreFault::Other skips this shape check.
    if (fault != StoreFault::Other) {
        const QStringList lines = error.text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], storeFaultText(fault));
        QVERIFY2(!lines[1].isEmpty(), qPrintable(error.text));
    }
    // Caption, icon and Ok button of the error box are the same whatever the fault.
    QCOMPARE(error.caption, QStringLiteral("Database - Error !"));
    QCOMPARE(error.icon, Icon::Critical);
    QCOMPARE(error.buttons, MessageBoxes::Buttons::Ok);
    // The second box is the generic notice, shown with an exclamation icon.
    const auto& second = boxes.shown[first + 1];
    QCOMPARE(second.text, kOpenFailed);
    QCOMPARE(second.caption, QStringLiteral("Fehler !"));
    QCOMPARE(second.icon, Icon::Exclamation);
    QCOMPARE(second.buttons, MessageBoxes::Buttons::Ok);
}

} // namespace

// Qt Test class; each private slot is one test case, and a slot ending in _data supplies the rows
// for the slot of the same name.
class TstLogDatabase : public QObject
{
    Q_OBJECT

private slots:
    void createOnYes()
    {
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kMainFile);

        // On success the create question is the only box; nothing is shown after it.
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text,
                 QStringLiteral("Es wurde keine Verbindungsdatenbank gefunden !\nNeu erstellen ?"));
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("Datenbank anlegen"));
        QCOMPARE(boxes.shown[0].icon, Icon::Information);
        QCOMPARE(boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
        QVERIFY(!log.dbMissing());
        QVERIFY(log.isOpen());
        QCOMPARE(log.filePath(), appPath + kMainFile);
        QCOMPARE(logRowCount(log), 0LL);
        // lastRow yields nothing on a table that has no rows.
        QVERIFY(!log.lastRow());
        log.CloseLogDatabase();
        QVERIFY(!log.isOpen());
        // After closing, only the main file remains in the folder; no side files are left beside
        // it.
        QCOMPARE(filesIn(appPath), QStringList{kMainFile});

        RawConnection raw(appPath + kMainFile);
        const QStringList expectedColumns = {
            QStringLiteral("ID INTEGER 1"),        QStringLiteral("Datum TEXT 0"),
            QStringLiteral("Beginn TEXT 0"),       QStringLiteral("Ende TEXT 0"),
            QStringLiteral("Dauer INTEGER 0"),     QStringLiteral("VolumenTX INTEGER 0"),
            QStringLiteral("VolumenRX INTEGER 0"), QStringLiteral("Volumen INTEGER 0"),
            QStringLiteral("PreisMB REAL 0"),      QStringLiteral("Kosten REAL 0"),
            QStringLiteral("Interface TEXT 0")};
        QStringList columns;
        for (const auto& c : raw.rows(QStringLiteral("PRAGMA table_info(tbl_Data)")))
            columns << c[1].toString() + QLatin1Char(' ') + c[2].toString() + QLatin1Char(' ') +
                           c[5].toString();
        QCOMPARE(columns, expectedColumns);
        // The table's SQL must declare AUTOINCREMENT, which in SQLite stops the IDs of deleted
        // rows from being handed out again.
        QVERIFY(raw.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'tbl_Data'"))
                    .toString()
                    .contains(QStringLiteral("AUTOINCREMENT")));
        // Index1 must be unique and Index2 not; "unique" is quoted because it is an SQL keyword.
        QCOMPARE(raw.value(QStringLiteral(
                               "SELECT \"unique\" FROM pragma_index_list('tbl_Data') WHERE name = 'Index1'"))
                     .toInt(),
                 1);
        QCOMPARE(raw.value(QStringLiteral(
                               "SELECT \"unique\" FROM pragma_index_list('tbl_Data') WHERE name = 'Index2'"))
                     .toInt(),
                 0);
        // Index1 must cover ID alone and Index2 Datum alone.
        QCOMPARE(raw.value(QStringLiteral("SELECT group_concat(name) FROM pragma_index_info('Index1')")),
                 QVariant(QStringLiteral("ID")));
        QCOMPARE(raw.value(QStringLiteral("SELECT group_concat(name) FROM pragma_index_info('Index2')")),
                 QVariant(QStringLiteral("Datum")));
        QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM tbl_Data")).toInt(), 0);
        // SQLite stores WAL mode in the file itself, so a fresh raw connection must report wal.
        QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")), QVariant(QStringLiteral("wal")));
    }

    void declineOnNo()
    {
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(Answer::No);
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kMainFile);

        // The create question comes first; the failure boxes therefore start at index 1.
        QCOMPARE(boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
        // The user's "Nein" leaves the file missing, and the box says so in German.
        verifyOpenFailed(boxes, 1, QStringLiteral("unable to open database file"), StoreFault::Missing);
        QVERIFY(log.dbMissing());
        QCOMPARE(filesIn(appPath), QStringList());

        // Closing twice a store that never opened must be harmless and must leave dbMissing set.
        log.CloseLogDatabase();
        log.CloseLogDatabase();
        QVERIFY(log.dbMissing());
        QVERIFY(!log.lastRow());
        QString error;
        // appended reports the failure text. Appending to a missing log must fail with a message
        // and still create no file.
        QVERIFY(!appended(log, row(QDate(2004, 3, 5), 1, 1, 1, 0, QStringLiteral("eth0")), error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(filesIn(appPath), QStringList());
    }

    void existingFileIsOpenedWithoutQuestion()
    {
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        QVERIFY(makeLog(appPath, {row(QDate(2004, 3, 5), 60, 100, 200, 0.5, QStringLiteral("eth0"))}));

        // No answer is queued, because the store must not ask about a file that already exists.
        ScriptedMessageBoxes boxes;
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kMainFile);
        QCOMPARE(boxes.shown.size(), 0);
        QVERIFY(!log.dbMissing());
        QCOMPARE(logRowCount(log), 1LL);
    }

    void devLogLeavesMainLogAlone()
    {
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        QVERIFY(makeLog(appPath, {row(QDate(2004, 3, 5), 60, 100, 200, 0.5, QStringLiteral("eth0"))}));
        // Bytes and modification time are saved to prove that opening a different log neither
        // rewrites nor touches the main one.
        const QByteArray mainBefore = fileBytes(appPath + kMainFile);
        const QDateTime mainModified = QFileInfo(appPath + kMainFile).lastModified();

        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, QStringLiteral("icdb_dev.mdb"));
        QCOMPARE(boxes.shown.size(), 1); // the development log is missing, whatever the main log holds
        QVERIFY(!log.dbMissing());
        QCOMPARE(log.filePath(), appPath + QStringLiteral("icdb_dev.mdb"));
        QCOMPARE(logRowCount(log), 0LL);
        QVERIFY(log.appendRow(row(QDate(2004, 3, 6), 5, 1, 2, 0, QStringLiteral("lo"))));
        log.CloseLogDatabase();

        QCOMPARE(fileBytes(appPath + kMainFile), mainBefore);
        QCOMPARE(QFileInfo(appPath + kMainFile).lastModified(), mainModified);
        QCOMPARE(storedRows(appPath + QStringLiteral("icdb_dev.mdb")).size(), 1);
    }

    void rowsRoundTrip()
    {
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        ConnectionRecord full;
        full.ID = 99; // the store numbers rows itself
        full.Datum = QDate(2004, 3, 5);
        // Ende lies before Beginn because the connection crosses midnight: 23:59:50 plus 30 s is
        // 00:00:20. The times must come back exactly as given.
        full.Beginn = QTime(23, 59, 50);
        full.Ende = QTime(0, 0, 20);
        full.Dauer = 30;
        // Volumes above 2^32 check 64-bit storage: 5e9 + 3e9 = 8e9.
        full.VolumenTX = 5'000'000'000;
        full.VolumenRX = 3'000'000'000;
        full.Volumen = 8'000'000'000;
        full.PreisMB = 0.015;
        full.Kosten = 0.1234;
        // Non-ASCII characters check that text survives storage unchanged.
        full.Interface = QStringLiteral("Ethernet-Adapter für €");
        ConnectionRecord empty; // a row with every field Null, as another program may leave one
        QVERIFY(makeLog(appPath, {full, empty}));

        // Stored forms, as another program reading the file sees them.
        const auto stored = storedRows(appPath + kMainFile);
        QCOMPARE(stored.size(), 2);
        // Expected stored forms: ID 1 (not the 99 set above), an ISO date, HH:mm:ss times, plain
        // integers and plain decimals.
        const QStringList expectedFirst = {QStringLiteral("1"),
                                           QStringLiteral("2004-03-05"),
                                           QStringLiteral("23:59:50"),
                                           QStringLiteral("00:00:20"),
                                           QStringLiteral("30"),
                                           QStringLiteral("5000000000"),
                                           QStringLiteral("3000000000"),
                                           QStringLiteral("8000000000"),
                                           QStringLiteral("0.015"),
                                           QStringLiteral("0.1234"),
                                           QStringLiteral("Ethernet-Adapter für €")};
        for (int i = 0; i < expectedFirst.size(); ++i)
            QCOMPARE(stored[0][i].toString(), expectedFirst[i]);
        // The empty record still gets the next ID, 2, and every other column is NULL; the loop
        // starts at 1 to skip ID.
        QCOMPARE(stored[1][0].toLongLong(), 2LL);
        for (int i = 1; i < logFieldCount; ++i)
            QVERIFY(stored[1][i].isNull());

        // Read back after a fresh open.
        ScriptedMessageBoxes boxes;
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kMainFile);
        QVERIFY(!log.dbMissing());
        const QList<ConnectionRecord> read = logRows(log);
        QCOMPARE(read.size(), 2);
        const ConnectionRecord& a = read[0];
        // ID comes back as a filled optional. Each field of the all-Null row comes back as an
        // empty optional.
        QCOMPARE(a.ID, std::optional<qint64>(1));
        QCOMPARE(a.Datum, full.Datum);
        QCOMPARE(a.Beginn, full.Beginn);
        QCOMPARE(a.Ende, full.Ende);
        QCOMPARE(a.Dauer, full.Dauer);
        QCOMPARE(a.VolumenTX, full.VolumenTX);
        QCOMPARE(a.VolumenRX, full.VolumenRX);
        QCOMPARE(a.Volumen, full.Volumen);
        QCOMPARE(a.PreisMB, full.PreisMB);
        QCOMPARE(a.Kosten, full.Kosten);
        QCOMPARE(a.Interface, full.Interface);
        const ConnectionRecord& b = read[1];
        QCOMPARE(b.ID, std::optional<qint64>(2));
        QVERIFY(!b.Datum && !b.Beginn && !b.Ende && !b.Dauer && !b.VolumenTX && !b.VolumenRX && !b.Volumen &&
                !b.PreisMB && !b.Kosten && !b.Interface);
        // lastRow is the row with the highest ID, here 2.
        QCOMPARE(log.lastRow()->ID, std::optional<qint64>(2));

        // The field holds at most 64 characters: the store refuses more and keeps the rows.
        ConnectionRecord wide = full;
        wide.Interface = QString(64, QLatin1Char('a'));
        // Exactly 64 characters are accepted and become row 3; 65 is refused, and the count of 3
        // shows the refusal added nothing.
        QVERIFY(log.appendRow(wide));
        wide.Interface = QString(65, QLatin1Char('a'));
        QString error;
        QVERIFY(!appended(log, wide, error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(logRowCount(log), 3LL);
    }

    void rejectsUnusableFiles_data()
    {
        // Each row prepares the main file either by running schema on a new file or, when schema
        // is empty, by writing content as raw bytes. storeText is the text the error box must
        // contain.
        QTest::addColumn<QString>("schema");     // statements run on a fresh file; "" leaves it empty
        QTest::addColumn<QByteArray>("content"); // or raw bytes written instead
        QTest::addColumn<QString>("storeText");
        // 200 copies of a text line make a non-empty file that is not SQLite.
        QTest::newRow("not a database") << QString() << QByteArray("Kein SQLite, nur Text.\n").repeated(200)
                                        << QStringLiteral("file is not a database");
        // A zero-byte file opens as an empty SQLite database, so the failure is the missing table.
        QTest::newRow("empty file") << QString() << QByteArray() << QStringLiteral("no such table: tbl_Data");
        QTest::newRow("no tbl_Data") << QStringLiteral("CREATE TABLE tbl_Other (ID INTEGER PRIMARY KEY)")
                                     << QByteArray() << QStringLiteral("no such table: tbl_Data");
        // The nine columns shared by the malformed schemas below; the rows differ only in
        // Interface, extra columns and the key.
        const QString fields = QStringLiteral(
            "Datum TEXT, Beginn TEXT, Ende TEXT, Dauer INTEGER, VolumenTX INTEGER, VolumenRX INTEGER, "
            "Volumen INTEGER, PreisMB REAL, Kosten REAL");
        // Interface is left out entirely.
        QTest::newRow("field missing")
            << QStringLiteral("CREATE TABLE tbl_Data (ID INTEGER PRIMARY KEY, %1)").arg(fields)
            << QByteArray() << QStringLiteral("nicht die erwarteten Felder");
        // Interface is replaced by a column named Adapter.
        QTest::newRow("field renamed")
            << QStringLiteral("CREATE TABLE tbl_Data (ID INTEGER PRIMARY KEY, %1, Adapter TEXT)").arg(fields)
            << QByteArray() << QStringLiteral("nicht die erwarteten Felder");
        // Every expected column is present, plus one more.
        QTest::newRow("extra field")
            << QStringLiteral(
                   "CREATE TABLE tbl_Data (ID INTEGER PRIMARY KEY, %1, Interface TEXT, Notiz TEXT)")
                   .arg(fields)
            << QByteArray() << QStringLiteral("nicht die erwarteten Felder");
        // ID is a plain column, not the primary key.
        QTest::newRow("ID not the key")
            << QStringLiteral("CREATE TABLE tbl_Data (ID INTEGER, %1, Interface TEXT)").arg(fields)
            << QByteArray() << QStringLiteral("nicht die erwarteten Felder");
    }
    void rejectsUnusableFiles()
    {
        QFETCH(QString, schema);
        QFETCH(QByteArray, content);
        QFETCH(QString, storeText);
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        const QString path = appPath + kMainFile;
        if (schema.isEmpty()) {
            QVERIFY(writeFile(path, content));
        } else {
            RawConnection raw(path);
            // SQLite creates the file on open. The schema is written and the connection closes
            // when raw leaves this block, before the bytes are saved.
            QVERIFY(raw.exec(schema));
        }
        const QByteArray before = fileBytes(path);

        ScriptedMessageBoxes boxes;
        LogDatabase log(boxes);
        // No answer is queued: the file exists, so the store must reject it without asking.
        log.OpenLogDatabase(appPath, kMainFile);
        verifyOpenFailed(boxes, 0, storeText);
        QVERIFY(log.dbMissing());
        // Appending to a rejected file must fail.
        QVERIFY(!log.appendRow(ConnectionRecord{}));
        log.CloseLogDatabase();
        // A rejected file stays byte for byte as it was, and no file is added beside it.
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(filesIn(appPath), QStringList{kMainFile});
    }

    void rejectsFolderInPlaceOfFile()
    {
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        // A folder takes the log's path; the open must fail as Missing and leave the folder in
        // place.
        QVERIFY(QDir().mkpath(appPath + kMainFile));
        ScriptedMessageBoxes boxes;
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kMainFile);
        verifyOpenFailed(boxes, 0, QStringLiteral("unable to open database file"), StoreFault::Missing);
        QVERIFY(log.dbMissing());
        QVERIFY(QFileInfo(appPath + kMainFile).isDir());
    }

    void failedCreationLeavesNothing_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("file in place of the folder") << false;
        QTest::newRow("disk full") << true;
    }
    void failedCreationLeavesNothing()
    {
        QFETCH(bool, fullDisk);
        TestEnv env;
        // Creation is blocked either by a regular file named blocked, so the folder cannot be
        // made, or by a 64 KiB tmpfs filled to the last byte.
        QString appPath = env.root() + QStringLiteral("/blocked/");
        std::optional<ScopedMount> mount;
        if (fullDisk) {
            if (!TestEnv::isRoot())
                QSKIP("mounting a small tmpfs needs root");
            mount.emplace(ScopedMount::tmpfs(appPath, "64k"));
            QVERIFY(mount->ok());
            // fillUp leaves the filler file behind, so before lists it and the later comparison
            // shows only that the store added nothing.
            fillUp(appPath);
        } else {
            QVERIFY(writeFile(env.root() + QStringLiteral("/blocked"), "keep"));
        }
        const QStringList before = fullDisk ? filesIn(appPath) : QStringList();

        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, kMainFile);
        QCOMPARE(boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
        // An empty storeText defers to the fault's two-line check: DiskFull for the tmpfs, Missing
        // for the blocking file.
        verifyOpenFailed(boxes, 1, QString(), fullDisk ? StoreFault::DiskFull : StoreFault::Missing);
        QVERIFY(log.dbMissing());
        if (fullDisk) {
            // The engine's line must mention the disk being full.
            QVERIFY2(boxes.shown[1].text.contains(QStringLiteral("full")), qPrintable(boxes.shown[1].text));
            QCOMPARE(filesIn(appPath), before);
        } else {
            // The blocking file keeps its content.
            QCOMPARE(fileBytes(env.root() + QStringLiteral("/blocked")), QByteArray("keep"));
        }
    }

    void rejectsFilesThatCannotBeWritten_data()
    {
        // Each obstacle names how the existing log is made unwritable; storeText is the engine
        // text expected and fault the heading expected.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("storeText");
        QTest::addColumn<StoreFault>("fault");
        QTest::newRow("locked by another program")
            << QStringLiteral("lock") << QStringLiteral("database is locked") << StoreFault::Locked;
        QTest::newRow("immutable file") << QStringLiteral("immutable") << QStringLiteral("readonly database")
                                        << StoreFault::NoWriteRight;
        // storeText is empty; only the fault's two-line shape is checked.
        QTest::newRow("read-only mount") << QStringLiteral("readonly") << QString() << StoreFault::NoWriteRight;
    }
    void rejectsFilesThatCannotBeWritten()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, storeText);
        QFETCH(StoreFault, fault);
        // Holding a lock needs no privileges; file flags and mounts do.
        if (obstacle != QLatin1String("lock") && !TestEnv::isRoot())
            QSKIP("file flags and mounts need root");
        TestEnv env;
        const QString appPath = AppPaths::fromEnvironment().appPath();
        const QString path = appPath + kMainFile;
        // Two rows are written before any obstacle, so later checks can prove they survive.
        QVERIFY(makeLog(appPath, {row(QDate(2004, 3, 5), 60, 100, 200, 0.5, QStringLiteral("eth0")),
                                  row(QDate(2004, 3, 6), 30, 10, 20, 0.25, QStringLiteral("eth1"))}));
        const QList<QVariantList> rowsBefore = storedRows(path);
        const QByteArray before = fileBytes(path);

        ScriptedMessageBoxes boxes;
        {
            // Optionals build only the chosen obstacle. Leaving this block removes it, after the
            // store is destroyed and before the file is compared and reopened.
            std::optional<RawConnection> holder;
            std::optional<ScopedImmutable> immutable;
            std::optional<ScopedMount> mount;
            if (obstacle == QLatin1String("lock")) {
                holder.emplace(path);
                // BEGIN IMMEDIATE takes SQLite's write lock on this connection, so the store's own
                // write finds the database busy.
                QVERIFY(holder->exec(QStringLiteral("BEGIN IMMEDIATE")));
            } else if (obstacle == QLatin1String("immutable")) {
                immutable.emplace(path);
                QVERIFY(immutable->ok());
            } else {
                mount.emplace(ScopedMount::readOnlyBind(appPath));
                QVERIFY(mount->ok());
            }
            LogDatabase log(boxes);
            // A short busy timeout makes the locked case fail after about 100 ms instead of
            // waiting longer.
            log.setBusyTimeout(100);
            log.OpenLogDatabase(appPath, kMainFile);
            verifyOpenFailed(boxes, 0, storeText, fault);
            QVERIFY(log.dbMissing());
            // Releases the write lock before the holder connection closes.
            if (holder)
                QVERIFY(holder->exec(QStringLiteral("ROLLBACK")));
        }
        // The failed open changed neither the bytes nor the rows.
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(storedRows(path), rowsBefore);

        // Once the obstacle is gone the same file opens as before.
        ScriptedMessageBoxes later;
        // With the obstacle gone, the same file opens without any question and still holds both
        // rows.
        LogDatabase log(later);
        log.OpenLogDatabase(appPath, kMainFile);
        QVERIFY(!log.dbMissing());
        QCOMPARE(logRowCount(log), 2LL);
    }
};

// The boxes are scripted, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TstLogDatabase)
#include "tst_logdatabase.moc"
