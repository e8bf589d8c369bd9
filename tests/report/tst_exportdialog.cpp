// "Exportieren…" in front of the export: the suggested name carries the shown
// period, the chosen filter decides the format, a cancel writes nothing, and
// a failure is told in a box.

#include "log/logdatabase.h"
#include "report/desktop/exportdialog.h"
#include "support/logfiles.h"
#include "support/mounts.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <optional>

namespace {

// Builds one log row for the given day: a fixed hour from 10:00 to 11:00 with Dauer 3600, and
// volumes that add up (VolumenRX 1000 plus VolumenTX 24 gives Volumen 1024).
ConnectionRecord row(const QDate& day)
{
    ConnectionRecord r;
    r.Datum = day;
    r.Beginn = QTime(10, 0, 0);
    r.Ende = QTime(11, 0, 0);
    r.Dauer = 3600;
    r.VolumenRX = 1000;
    r.VolumenTX = 24;
    r.Volumen = 1024;
    r.PreisMB = 0.015;
    r.Kosten = 0.5;
    r.Interface = QStringLiteral("eth0");
    return r;
}

} // namespace

// Drives exportWithDialog directly, with no window. Every test reads the same three-day log that
// initTestCase writes once, and each test's chooser lambda decides the target path and format.
class TstExportDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScriptedMessageBoxes boxes;
        // The queued Yes answers any question LogDatabase asks while opening, so creating the log
        // needs no user. One row is then appended for each of days 1, 2 and 3 of one month.
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        LogDatabase log(boxes);
        log.OpenLogDatabase(m_env.dataHome() + QLatin1Char('/'), QStringLiteral("icdb.mdb"));
        QVERIFY(!log.dbMissing());
        for (int day : {1, 2, 3})
            QVERIFY(log.appendRow(row(QDate(2026, 11, day))));
    }

    void writesTheChosenFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("start");
        // Each row pairs a format, stored as int to suit the column type, with the bytes its file
        // must begin with. csv-excel starts with a byte-order mark and separates with semicolons,
        // csv uses commas, and json opens with its format tag.
        QTest::newRow("csv-excel") << int(ExportFormat::CsvExcel) << QByteArray("\xEF\xBB\xBFID;Datum;");
        QTest::newRow("csv") << int(ExportFormat::Csv) << QByteArray("ID,Datum,");
        QTest::newRow("json") << int(ExportFormat::Json) << QByteArray("{\n  \"format\": \"pegelwart-export\"");
    }
    void writesTheChosenFormat()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, start);
        ScriptedMessageBoxes boxes;
        ExportRequest request;
        request.from = QDate(2026, 11, 2);
        request.to = QDate(2026, 11, 3);
        // The format number in the file name gives each data row its own output file.
        const QString path = m_env.root() + QStringLiteral("/out-%1").arg(format);
        QString suggested;
        // The chooser lambda records the name it is offered and answers with the path and the
        // format under test. The test therefore sees both the suggestion and the effect of the
        // choice.
        const bool written = exportWithDialog(nullptr, boxes, logFile(), request,
                                              [&](QWidget*, const QString& name) -> std::optional<ExportTarget> {
                                                  suggested = name;
                                                  return ExportTarget{path, ExportFormat(format)};
                                              });
        QVERIFY(written);
        QVERIFY(boxes.shown.isEmpty());
        // The suggested name ends in .csv for every row, so it depends only on the period (days 2
        // to 3), not on the filter picked afterwards.
        QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("pegelwart-2026-11-02-bis-2026-11-03.csv"));
        const QByteArray bytes = fileBytes(path);
        QVERIFY2(bytes.startsWith(start), bytes.constData());
        // Two of the three days.
        if (ExportFormat(format) != ExportFormat::Json)
            QCOMPARE(bytes.count('\n'), 3);
    }

    // An empty optional from the chooser counts as a cancel. exportWithDialog returns false, shows
    // no box, and the folder's file list stays the same.
    void cancelWritesNothing()
    {
        ScriptedMessageBoxes boxes;
        const auto before = QDir(m_env.root()).entryList(QDir::Files);
        QVERIFY(!exportWithDialog(nullptr, boxes, logFile(), ExportRequest{},
                                  [](QWidget*, const QString&) { return std::optional<ExportTarget>(); }));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(QDir(m_env.root()).entryList(QDir::Files), before);
    }

    // A failure is told in a box, in German: the cause first, the system's
    // own words after it in parentheses, never an English sentence alone.
    void failureIsTold_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        QTest::newRow("a folder there") << "folder" << "ist ein Ordner, keine Datei.";
        QTest::newRow("folder missing")
            << "missing" << "kann nicht angelegt werden: Der Ordner fehlt (No such file or directory)";
        QTest::newRow("read-only")
            << "read-only" << "kann nicht angelegt werden: Der Datenträger ist schreibgeschützt (Read-only file system)";
        QTest::newRow("disk full") << "full" << "Der Datenträger ist voll (No space left on device)";
    }
    void failureIsTold()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        const QString folder = m_env.root() + QStringLiteral("/ziel");
        // The folder is removed and recreated so no earlier row's file, or its own earlier target,
        // is still there.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        QString path = folder + QStringLiteral("/v.csv");
        // The optional keeps the mount alive until the function ends, after the export has run.
        std::optional<ScopedMount> mount;
        if (kind == QLatin1String("folder")) {
            path = folder;
        } else if (kind == QLatin1String("missing")) {
            path = folder + QStringLiteral("/fehlt/v.csv");
        } else if (kind == QLatin1String("read-only")) {
            mount.emplace(ScopedMount::readOnlyBind(folder));
        } else if (kind == QLatin1String("full")) {
            // An 8k tmpfs is filled in 4096-byte writes until a write or a flush fails, so the
            // export then finds no space left.
            mount.emplace(ScopedMount::tmpfs(folder, "8k"));
            if (mount->ok()) {
                QFile filler(folder + QStringLiteral("/voll"));
                QVERIFY(filler.open(QIODevice::WriteOnly));
                while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
                }
            }
        }
        // Only the two mount rows can skip. A mount that is not ok() is taken as missing root
        // rights.
        if (mount && !mount->ok())
            QSKIP("mounting needs root");

        ScriptedMessageBoxes boxes;
        QVERIFY(!exportWithDialog(nullptr, boxes, logFile(), ExportRequest{},
                                  [&](QWidget*, const QString&) {
                                      return std::optional<ExportTarget>(ExportTarget{path, ExportFormat::Csv});
                                  }));
        // Exactly one box is shown. Its text holds the German cause and its caption is fixed.
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown.first().text.contains(told), qPrintable(boxes.shown.first().text));
        QCOMPARE(boxes.shown.first().caption, QStringLiteral("Verbindungen exportieren"));
    }

private:
    // Returns the same path initTestCase opened: dataHome plus icdb.mdb.
    QString logFile() const { return m_env.dataHome() + QStringLiteral("/icdb.mdb"); }

    TestEnv m_env;
};

QTEST_MAIN(TstExportDialog)
#include "tst_exportdialog.moc"
