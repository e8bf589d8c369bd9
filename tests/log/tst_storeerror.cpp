// The German words for the store's errors a user meets, from SQLite's result
// codes and from errno, with the engine's text on a line of its own.

#include "log/storeerror.h"

#include <QTest>

#include <cerrno>

// Lets StoreFault serve as a QTest data column.
Q_DECLARE_METATYPE(StoreFault)

class TstStoreError : public QObject
{
    Q_OBJECT

private slots:
    // The codes are SQLite result codes; the rows cover primary codes and extended ones.
    void fromSqlite_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<StoreFault>("fault");
        QTest::newRow("CANTOPEN") << 14 << StoreFault::Missing;
        // An extended code keeps the primary code in its low byte, so 14 | (2 << 8) must map just
        // like 14.
        QTest::newRow("CANTOPEN_ISDIR (extended)") << (14 | (2 << 8)) << StoreFault::Missing;
        QTest::newRow("READONLY") << 8 << StoreFault::NoWriteRight;
        QTest::newRow("READONLY_DBMOVED (extended)") << (8 | (4 << 8)) << StoreFault::NoWriteRight;
        // PERM counts as a missing write right, like READONLY.
        QTest::newRow("PERM") << 3 << StoreFault::NoWriteRight;
        QTest::newRow("FULL") << 13 << StoreFault::DiskFull;
        QTest::newRow("CORRUPT") << 11 << StoreFault::Damaged;
        QTest::newRow("NOTADB") << 26 << StoreFault::Damaged;
        QTest::newRow("BUSY") << 5 << StoreFault::Locked;
        QTest::newRow("LOCKED") << 6 << StoreFault::Locked;
        // Codes without a case of their own for the user, I/O errors among them, fall to Other.
        QTest::newRow("ERROR (no such table)") << 1 << StoreFault::Other;
        QTest::newRow("CONSTRAINT") << 19 << StoreFault::Other;
        QTest::newRow("IOERR") << 10 << StoreFault::Other;
    }
    void fromSqlite()
    {
        QFETCH(int, code);
        QFETCH(StoreFault, fault);
        QCOMPARE(storeFaultOfSqlite(code), fault);
    }

    // The same faults reached through errno values, as file calls outside SQLite report them.
    void fromErrno_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<StoreFault>("fault");
        QTest::newRow("ENOENT") << ENOENT << StoreFault::Missing;
        QTest::newRow("ENOTDIR") << ENOTDIR << StoreFault::Missing;
        QTest::newRow("EACCES") << EACCES << StoreFault::NoWriteRight;
        QTest::newRow("EROFS") << EROFS << StoreFault::NoWriteRight;
        QTest::newRow("ENOSPC") << ENOSPC << StoreFault::DiskFull;
        QTest::newRow("EDQUOT") << EDQUOT << StoreFault::DiskFull;
        QTest::newRow("EIO") << EIO << StoreFault::Other;
        // Zero, meaning no error was recorded, maps to Other rather than to a specific fault.
        QTest::newRow("no errno") << 0 << StoreFault::Other;
    }
    void fromErrno()
    {
        QFETCH(int, error);
        QFETCH(StoreFault, fault);
        QCOMPARE(storeFaultOfErrno(error), fault);
    }

    // refineForFile corrects Missing once the file's state is known: a file that exists in a
    // folder that is not writable means no write right.
    void cannotOpenAFileThatIsThere_data()
    {
        QTest::addColumn<StoreFault>("fault");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<StoreFault>("meant");
        QTest::newRow("missing file") << StoreFault::Missing << false << false << StoreFault::Missing;
        QTest::newRow("read-only folder") << StoreFault::Missing << true << false << StoreFault::NoWriteRight;
        // A file that exists and is writable but still cannot be opened stays Missing; only the
        // read-only case changes it.
        QTest::newRow("writable, still not openable") << StoreFault::Missing << true << true << StoreFault::Missing;
        // Faults other than Missing pass through untouched.
        QTest::newRow("other faults stay") << StoreFault::Locked << true << false << StoreFault::Locked;
    }
    void cannotOpenAFileThatIsThere()
    {
        QFETCH(StoreFault, fault);
        QFETCH(bool, exists);
        QFETCH(bool, writable);
        QFETCH(StoreFault, meant);
        QCOMPARE(refineForFile(fault, exists, writable), meant);
    }

    // Each fault except Other gets its own German sentence and the step text is dropped. The
    // engine text follows on a line of its own, trimmed.
    void description_data()
    {
        QTest::addColumn<StoreFault>("fault");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("shown");
        const QString qtWords = QStringLiteral("Fehler beim Öffnen der Datenbank");
        QTest::newRow("missing") << StoreFault::Missing << qtWords << QStringLiteral("unable to open database file")
                                 << QStringLiteral("Die Datei der Verbindungsdatenbank fehlt oder lässt sich nicht "
                                                   "öffnen.\nunable to open database file");
        QTest::newRow("no write right")
            << StoreFault::NoWriteRight << qtWords << QStringLiteral("attempt to write a readonly database")
            << QStringLiteral("Keine Schreibrechte für die Verbindungsdatenbank oder ihren Ordner.\n"
                              "attempt to write a readonly database");
        QTest::newRow("disk full") << StoreFault::DiskFull << QString() << QStringLiteral("database or disk is full")
                                   << QStringLiteral("Der Datenträger der Verbindungsdatenbank ist voll.\n"
                                                     "database or disk is full");
        QTest::newRow("damaged") << StoreFault::Damaged << qtWords << QStringLiteral("file is not a database")
                                 << QStringLiteral("Die Verbindungsdatenbank ist beschädigt.\nfile is not a database");
        // The blanks around the engine text are trimmed away.
        QTest::newRow("locked") << StoreFault::Locked << QString() << QStringLiteral(" database is locked ")
                                << QStringLiteral("Die Verbindungsdatenbank ist von einem anderen Programm "
                                                  "gesperrt.\ndatabase is locked");
        // Other keeps the step text, trimmed, in place of a sentence.
        QTest::newRow("other keeps Qt's words")
            << StoreFault::Other << QStringLiteral("Abfrage konnte nicht ausgeführt werden ")
            << QStringLiteral("no such table: tbl_Data")
            << QStringLiteral("Abfrage konnte nicht ausgeführt werden\nno such table: tbl_Data");
        // With no engine text, no newline is added.
        QTest::newRow("no engine text") << StoreFault::DiskFull << QString() << QString()
                                        << QStringLiteral("Der Datenträger der Verbindungsdatenbank ist voll.");
        // Other with no step text gives the engine text alone.
        QTest::newRow("engine text alone") << StoreFault::Other << QString() << QStringLiteral("disk I/O error")
                                           << QStringLiteral("disk I/O error");
    }
    void description()
    {
        QFETCH(StoreFault, fault);
        QFETCH(QString, step);
        QFETCH(QString, engine);
        QFETCH(QString, shown);
        QCOMPARE(describeStoreError(fault, step, engine), shown);
    }
};

QTEST_GUILESS_MAIN(TstStoreError)
#include "tst_storeerror.moc"
