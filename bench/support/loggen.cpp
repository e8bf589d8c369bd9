/*
 * Fills a log database with made-up connection rows for the benchmarks. LogDatabase opens the file
 * first, and the function gives up if it reports the database missing. That object is then
 * destroyed, and the same file is reopened through a separate named SQLite connection. All rows go
 * in through one prepared INSERT inside a single transaction.
 */
#include "support/loggen.h"

#include "log/logdatabase.h"
#include "support/benchsupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <random>

bool generateTenYearLog(const QString& appPath, const QString& file, int rows, const QDate& first,
                        const QDate& last)
{
    {
        AnswerYes boxes;
        LogDatabase log(boxes);
        log.OpenLogDatabase(appPath, file);
        if (log.dbMissing())
            return false;
    }
    bool ok = false;
    {
        // The named connection is removed at the end only after db and q have gone out of scope,
        // which is why they live in this block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("generate"));
        db.setDatabaseName(appPath + file);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(
            QStringLiteral("INSERT INTO tbl_Data (Datum, Beginn, Ende, Dauer, VolumenTX, VolumenRX, Volumen, "
                           "PreisMB, Kosten, Interface) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // A fixed seed gives the same rows on every run.
        std::mt19937_64 random(20040305);
        const qint64 days = first.daysTo(last) + 1;
        ok = true;
        for (int i = 0; i < rows && ok; ++i) {
            // The day index is spread evenly. With 3650 days and 1000 rows, row 1 falls on day 3
            // and row 999 on day 3646.
            const QDate day = first.addDays(days * i / rows);
            const QTime begin = QTime(0, 0).addSecs(static_cast<int>(random() % 86000));
            const qint64 dauer = static_cast<qint64>(random() % 3600);
            const qint64 tx = static_cast<qint64>(random() % 50'000'000);
            const qint64 rx = static_cast<qint64>(random() % 500'000'000);
            // The cost counts whole MiB only: 3,000,000 bytes is 2 MiB, giving 0.03.
            const double kosten = static_cast<double>((rx + tx) / 1048576) * 0.015;
            q.bindValue(0, logDateText(day));
            q.bindValue(1, logTimeText(begin));
            q.bindValue(2, logTimeText(begin.addSecs(static_cast<int>(dauer))));
            q.bindValue(3, dauer);
            q.bindValue(4, tx);
            q.bindValue(5, rx);
            q.bindValue(6, rx + tx);
            q.bindValue(7, 0.015);
            q.bindValue(8, kosten);
            q.bindValue(9, QStringLiteral("eth0"));
            ok = q.exec();
        }
        // The loop stops at the first failed insert, and COMMIT is then not run.
        ok = ok && q.exec(QStringLiteral("COMMIT"));
        if (!ok)
            std::fprintf(stderr, "generating the log failed: %s\n", qPrintable(q.lastError().text()));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generate"));
    return ok;
}
