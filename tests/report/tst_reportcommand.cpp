// The command line for scripts and panels, run as the real program beside the
// log and key store a test prepares: options and bad input, the three formats
// read back by Python's csv and json modules, the summary while the log is
// being written, and the status for monitors.

#include "common/paths.h"
#include "common/textforms.h"
#include "common/version.h"
#include "log/logdatabase.h"
#include "report/checkstatus.h"
#include "report/reportcommand.h"
#include "settings/registry.h"
#include "support/commandrun.h"
#include "support/logfiles.h"
#include "support/mounts.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>

#include <limits>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// One MiB in bytes. The program shows such multiples as MB, so 600 * MiB appears as 600,00 MB in
// the summary.
constexpr qint64 MiB = 1024 * 1024;
using Keys = QList<std::pair<QString, QString>>;

// Runs the built program, whose path is fixed at compile time through PEGELWART_EXE, and returns
// what runCommand collected: whether it finished, its exit code, stdout and stderr.
CommandResult pegelwart(const QStringList& args)
{
    return runCommand(QStringLiteral(PEGELWART_EXE), args);
}

QString readerScript()
{
    // The reader script is found in the source tree through PEGELWART_SOURCE_DIR, so these tests
    // need that variable set.
    return qEnvironmentVariable("PEGELWART_SOURCE_DIR") + QStringLiteral("/tests/report/reader.py");
}

// What Python's reader made of an export file.
QJsonObject readBack(const QString& format, const QString& file)
{
    // Python parses the export with its own csv or json module and prints one JSON object
    // describing what it read, such as rows, header, bom, crlf or spans.
    const CommandResult r = runCommand(QStringLiteral("python3"), {readerScript(), format, file});
    // A reader that fails or does not finish yields an empty object. Callers check isEmpty, or the
    // comparisons after it fail.
    if (!r.finished || r.exitCode != 0) {
        qWarning("reader failed: %s", r.err.constData());
        return {};
    }
    return QJsonDocument::fromJson(r.out).object();
}

// Sets volumes, costs and interface per call and keeps Volumen equal to rx + tx. Because iface is
// an optional, a row can also have no interface at all.
ConnectionRecord row(const QDate& day, qint64 rx, qint64 tx = 0, double kosten = 0.0,
                     const std::optional<QString>& iface = QStringLiteral("eth0"))
{
    ConnectionRecord r;
    r.Datum = day;
    r.Beginn = QTime(10, 0, 0);
    r.Ende = QTime(11, 0, 0);
    r.Dauer = 3600;
    r.VolumenRX = rx;
    r.VolumenTX = tx;
    r.Volumen = rx + tx;
    r.PreisMB = 0.015;
    r.Kosten = kosten;
    r.Interface = iface;
    return r;
}

// A fresh home with a log and a program key of the test's making.
struct Home
{
    // Members initialise in declaration order, so AppPaths::fromEnvironment runs only after
    // TestEnv's constructor has run. Both must stay in this order.
    TestEnv env;
    AppPaths paths = AppPaths::fromEnvironment();

    // appPath is joined to the file name with no separator, so it ends with one itself.
    // OpenLogDatabase gets the same folder and name.
    QString logPath() const { return paths.appPath() + QStringLiteral("icdb.mdb"); }
    QString keyPath() const
    {
        // The file that backs the program key under HKEY_LOCAL_MACHINE. Tests read its bytes to
        // prove a run left it alone, or overwrite it with damaged content.
        return Registry(paths.registryFolder()).keyFile(RegRoot::HKEY_LOCAL_MACHINE, programKey());
    }

    bool makeLog(const QList<ConnectionRecord>& rows)
    {
        ScriptedMessageBoxes boxes;
        boxes.queueAnswer(MessageBoxes::Answer::Yes);
        // Opens the log, or creates it on first use with the queued Yes, and appends the rows. A
        // second call adds to the same log, and makeLog({}) only creates it.
        LogDatabase log(boxes);
        log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
        bool ok = !log.dbMissing();
        for (const ConnectionRecord& r : rows)
            ok = ok && log.appendRow(r);
        return ok;
    }

    bool setKeys(const Keys& values)
    {
        Registry registry(paths.registryFolder());
        // The key is created only when it does not exist yet, so setKeys can be called again on
        // the same Home.
        if (!registry.RegKeyExists(RegRoot::HKEY_LOCAL_MACHINE, programKey()) &&
            !registry.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()))
            return false;
        QList<NamedValue> named;
        for (const auto& [name, text] : values)
            named.append({name, RegValue::fromText(text)});
        return registry.WriteRegValues(RegRoot::HKEY_LOCAL_MACHINE, programKey(), named);
    }

    // Every file under the config, data and runtime folders with its bytes.
    // SQLite's shared-memory and WAL files are left out: a reader of a log in
    // WAL mode creates them when no writer holds them, and cannot remove them.
    QMap<QString, QByteArray> files() const
    {
        // Keyed by full path, so comparing two snapshots catches a file that was added, removed or
        // changed.
        QMap<QString, QByteArray> all;
        // Walks only the three roots and one level of subfolders below them, which is where the
        // log and key files lie.
        for (const QString& root : {paths.configHome, paths.dataHome, paths.runtimeDir}) {
            QDir dir(root);
            const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
            for (const QString& n : names)
                all.insert(root + QLatin1Char('/') + n, fileBytes(dir.filePath(n)));
            for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QDir d(dir.filePath(sub));
                const auto entries = d.entryInfoList(QDir::Files | QDir::Hidden);
                for (const QFileInfo& f : entries) {
                    // A -shm file is always ignored, but a -wal file only when it is empty. A WAL
                    // that holds data still counts as a change.
                    const bool sidecar = f.fileName().endsWith(QLatin1String("-shm")) ||
                                         (f.fileName().endsWith(QLatin1String("-wal")) && f.size() == 0);
                    if (!sidecar)
                        all.insert(f.filePath(), fileBytes(f.filePath()));
                }
            }
        }
        return all;
    }
};

QDate today()
{
    // Read from the local clock, so rows and keys dated with it fall on the day the program also
    // takes as today.
    return QDate::currentDate();
}

// The day before the current billing period for billing day 1.
QDate lastPeriod()
{
    // The first of this month minus one day: the last day of the previous month.
    return QDate(today().year(), today().month(), 1).addDays(-1);
}

} // namespace

// Tests the command-line report mode. Most tests run the program as a child process beside a fresh
// Home. isReportRun and checkState are also called in-process.
class TstReportCommand : public QObject
{
    Q_OBJECT

private slots:
    void commandLineOrWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("commandLine");
        // Window options (/DEV, /min, session restore, a Qt style) keep the window. Any report
        // action, help, or an unknown dash option switches to the command line, and --check does
        // so even after /DEV.
        QTest::newRow("no arguments") << QStringList() << false;
        QTest::newRow("/DEV") << QStringList{QStringLiteral("/DEV")} << false;
        QTest::newRow("/min") << QStringList{QStringLiteral("/min")} << false;
        QTest::newRow("session restore") << QStringList{QStringLiteral("-session"), QStringLiteral("1a2b")} << false;
        QTest::newRow("-style=fusion") << QStringList{QStringLiteral("-style=fusion")} << false;
        QTest::newRow("--summary") << QStringList{QStringLiteral("--summary")} << true;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << true;
        QTest::newRow("unknown -x") << QStringList{QStringLiteral("-x")} << true;
        QTest::newRow("/DEV --check") << QStringList{QStringLiteral("/DEV"), QStringLiteral("--check")} << true;
    }
    void commandLineOrWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, commandLine);
        // Decides the mode from the argument list alone, before anything is opened.
        QCOMPARE(isReportRun(args), commandLine);
    }

    void helpAndVersion()
    {
        Home home;
        // --help and -h must act alike: exit 0, a usage text naming the three export formats on
        // stdout, and nothing on stderr.
        for (const QString& opt : {QStringLiteral("--help"), QStringLiteral("-h")}) {
            const CommandResult r = pegelwart({opt});
            QVERIFY(r.finished);
            QCOMPARE(r.exitCode, 0);
            QVERIFY(r.out.contains("--export csv|csv-excel|json"));
            QVERIFY(r.err.isEmpty());
        }
        const CommandResult v = pegelwart({QStringLiteral("--version")});
        QCOMPARE(v.exitCode, 0);
        // The version line is compared exactly, trailing newline included.
        QCOMPARE(QString::fromUtf8(v.out), QStringLiteral("Pegelwart %1\n").arg(programVersion()));
        // Neither needs a log nor leaves anything behind.
        QVERIFY(home.files().isEmpty());
    }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // l splits on single spaces, so no argument in these rows contains a space, and
        // "--output=" stays one argument with an empty value.
        const auto l = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
        QTest::newRow("unknown option") << l("--frobnicate") << 2 << QStringLiteral("Unbekannte Option „--frobnicate“");
        QTest::newRow("unknown short option") << l("-x") << 2 << QStringLiteral("Unbekannte Option „-x“");
        // --dev is a known option but not an action, so the run has nothing to do.
        QTest::newRow("nothing to do") << l("--dev") << 2 << QStringLiteral("Es fehlt, was zu tun ist");
        QTest::newRow("two things to do") << l("--summary --export csv") << 2 << QStringLiteral("nicht kombinieren");
        QTest::newRow("export without format") << l("--export") << 2 << QStringLiteral("fehlt ihr Wert");
        QTest::newRow("unknown format") << l("--export xml") << 2 << QStringLiteral("Unbekanntes Format „xml“");
        QTest::newRow("no such day") << l("--export csv --from 2026-02-30") << 2
                                     << QStringLiteral("„2026-02-30“ ist kein Datum");
        QTest::newRow("German date form") << l("--export csv --to 17.12.2026") << 2
                                          << QStringLiteral("„17.12.2026“ ist kein Datum");
        // Only the full ISO form with two-digit month and day is accepted, so 2026-1-5 fails like
        // the German form.
        QTest::newRow("short date form") << l("--export csv --to 2026-1-5") << 2 << QStringLiteral("kein Datum");
        QTest::newRow("from after to") << l("--export csv --from 2026-12-02 --to 2026-12-01") << 2
                                       << QStringLiteral("--from (2026-12-02) liegt nach --to (2026-12-01)");
        QTest::newRow("json with export") << l("--export csv --json") << 2 << QStringLiteral("--json gilt nur");
        QTest::newRow("range with summary") << l("--summary --from 2026-01-01") << 2
                                            << QStringLiteral("--from gilt nur mit --export");
        QTest::newRow("output with summary") << l("--summary -o x.csv") << 2
                                             << QStringLiteral("--output gilt nur mit --export");
        QTest::newRow("stray argument") << l("--summary heute") << 2 << QStringLiteral("Unerwartetes Argument „heute“");
        QTest::newRow("given twice") << l("--summary -s") << 2 << QStringLiteral("mehrfach");
        QTest::newRow("empty output name") << l("--export csv --output=") << 2
                                           << QStringLiteral("--output braucht einen Dateinamen");
        // With --check, usage errors exit 3 rather than 2, since a monitor reads 3 as unknown.
        QTest::newRow("check: unknown option") << l("--check --frobnicate") << 3 << QStringLiteral("Unbekannte Option");
        QTest::newRow("check: range") << l("--check --to 2026-01-01") << 3 << QStringLiteral("--to gilt nur");
        // badInput replaces @DIR@ with a real folder, so --output names a directory.
        QTest::newRow("folder as output") << l("--export csv --output @DIR@") << 2 << QStringLiteral("ist ein Ordner");
    }
    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        Home home;
        // A sound one-row log, so each failure comes from the arguments and not from a missing
        // log.
        QVERIFY(home.makeLog({row(today(), MiB)}));
        const QString folder = home.env.root() + QStringLiteral("/ziel");
        QVERIFY(QDir().mkpath(folder));
        // Only the folder-as-output row holds the placeholder; the other rows are unchanged.
        args.replaceInStrings(QStringLiteral("@DIR@"), folder);
        const auto before = home.files();

        const CommandResult r = pegelwart(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        // A --check failure still prints its status line on stdout, while the usage errors leave
        // stdout empty.
        if (exitCode == 3)
            QVERIFY2(r.out.startsWith("PEGELWART UNBEKANNT - "), r.out.constData());
        else
            QVERIFY(r.out.isEmpty());
        // The unchanged snapshot and the empty target folder show that a rejected run writes
        // nothing, not even a partial export.
        QCOMPARE(home.files(), before);
        QVERIFY(QDir(folder).isEmpty());
    }

    void missingLog_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // Each command against a home with no log at all: summary and export exit 2, check exits
        // 3.
        QTest::newRow("summary") << QStringList{QStringLiteral("--summary")} << 2;
        QTest::newRow("export") << QStringList{QStringLiteral("--export"), QStringLiteral("json")} << 2;
        QTest::newRow("check") << QStringList{QStringLiteral("--check")} << 3;
    }
    void missingLog()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        Home home;
        const CommandResult r = pegelwart(args);
        QCOMPARE(r.exitCode, exitCode);
        // --check states its reason on stdout as its status line; the others write it to stderr.
        const QByteArray said = exitCode == 3 ? r.out : r.err;
        QVERIFY2(said.contains("Kein Verbindungsprotokoll gefunden"), said.constData());
        // Looking for the log creates nothing, not even its folder.
        QVERIFY(!QFileInfo::exists(home.paths.dataHome + QStringLiteral("/pegelwart")));
    }

    // Adapter names and texts a spreadsheet or a careless writer would trip over.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << QStringLiteral("csv");
        QTest::newRow("csv-excel") << QStringLiteral("csv-excel");
        QTest::newRow("json") << QStringLiteral("json");
    }
    void roundTrip()
    {
        QFETCH(QString, format);
        Home home;
        // Quotes, both separators, non-ASCII text, a bare LF, a CRLF and a mix of them, each as
        // one row's interface. The last row is a plain name.
        const QStringList names = {QStringLiteral("say \"hi\""),     QStringLiteral("semi;colon"),
                                   QStringLiteral("comma, space"),  QStringLiteral("Größe Ümlaut ß €"),
                                   QStringLiteral("line\nbreak"),   QStringLiteral("cr\r\nlf"),
                                   QStringLiteral("\"\";,\n"),       QStringLiteral("eth0")};
        QList<ConnectionRecord> rows;
        for (int i = 0; i < names.size(); ++i)
            rows << row(QDate(2026, 3, 1 + i), 3'000'000'000LL + i, 1000 + i, 0.1 + i, names[i]);
        rows[1].Beginn = QTime(23, 59, 0); // ends after midnight: 00:59:00 the next day
        rows[1].Ende = QTime(0, 59, 0);
        rows[2].Kosten.reset();            // Null
        // Row 3 has no interface at all, which differs from an empty name.
        rows[3].Interface.reset();
        // A price with four decimals, which must keep all of them in the export.
        rows[4].PreisMB = 0.0125;
        QVERIFY(home.makeLog(rows));
        // A row outside the range.
        QVERIFY(home.makeLog({row(QDate(2026, 3, 20), 5)}));

        // One path for all three formats; each run replaces the file.
        const QString file = home.env.root() + QStringLiteral("/export");
        // The range ends before the extra row's day, so exactly the eight prepared rows are
        // exported, with ids 1 to 8.
        const CommandResult r = pegelwart({QStringLiteral("--export"), format, QStringLiteral("--from"),
                                           QStringLiteral("2026-03-01"), QStringLiteral("--to"),
                                           QStringLiteral("2026-03-19"), QStringLiteral("--output"), file});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // With --output, a successful export prints nothing on either stream.
        QVERIFY(r.out.isEmpty() && r.err.isEmpty());
        const QJsonObject read = readBack(format, file);
        QVERIFY(!read.isEmpty());

        if (format == QLatin1String("json")) {
            // The JSON branch checks its fields and then returns; the CSV checks follow it.
            QCOMPARE(read.value(QStringLiteral("format")).toString(), QStringLiteral("pegelwart-export"));
            QCOMPARE(read.value(QStringLiteral("version")).toInt(), 1);
            QCOMPARE(read.value(QStringLiteral("period")).toObject().value(QStringLiteral("from")).toString(),
                     QStringLiteral("2026-03-01"));
            QCOMPARE(read.value(QStringLiteral("tariff")).toObject().value(QStringLiteral("billingDay")).toInt(), 1);
            const QJsonArray got = read.value(QStringLiteral("connections")).toArray();
            QCOMPARE(got.size(), rows.size());
            for (int i = 0; i < rows.size(); ++i) {
                const QJsonObject c = got[i].toObject();
                // Ids count from 1 in the order the rows were appended.
                QCOMPARE(c.value(QStringLiteral("id")).toInteger(), i + 1);
                // Integers beyond 32 bits come through exactly.
                QCOMPARE(c.value(QStringLiteral("bytesReceived")).toInteger(), 3'000'000'000LL + i);
                // bytes is rx + tx: (3,000,000,000 + i) + (1000 + i) = 3,000,001,000 + 2i, exact
                // in 64 bits.
                QCOMPARE(c.value(QStringLiteral("bytes")).toInteger(), 3'000'001'000LL + 2 * i);
                QCOMPARE(c.value(QStringLiteral("durationSeconds")).toInteger(), 3600);
                const QDateTime start =
                    QDateTime::fromString(c.value(QStringLiteral("start")).toString(), Qt::ISODate);
                // The start must name the same moment as the row's Datum and Beginn in local time.
                QCOMPARE(start, QDateTime(*rows[i].Datum, *rows[i].Beginn));
                // The start ends in an explicit UTC offset such as +01:00, so a reader needs no
                // time zone to place it.
                QVERIFY(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$"))
                            .match(c.value(QStringLiteral("start")).toString())
                            .hasMatch());
                if (rows[i].Interface)
                    QCOMPARE(c.value(QStringLiteral("interface")).toString(), *rows[i].Interface);
                else
                    QVERIFY(c.value(QStringLiteral("interface")).isNull());
            }
            // Row 1 runs from 23:59 to 00:59 and its Datum is day 2, so an Ende earlier than
            // Beginn must land on the following day.
            QCOMPARE(got[1].toObject().value(QStringLiteral("end")).toString().left(19),
                     QStringLiteral("2026-03-03T00:59:00"));
            // Money is written as a decimal string, "0.1", not as a binary floating-point number.
            QCOMPARE(got[0].toObject().value(QStringLiteral("costs")).toString(), QStringLiteral("0.1"));
            // A Null Kosten stays null in JSON and does not become 0.
            QVERIFY(got[2].toObject().value(QStringLiteral("costs")).isNull());
            QCOMPARE(got[4].toObject().value(QStringLiteral("pricePerMB")).toString(), QStringLiteral("0.0125"));
            const QJsonObject totals = read.value(QStringLiteral("totals")).toObject();
            QCOMPARE(totals.value(QStringLiteral("connections")).toInt(), rows.size());
            // 0.1 + 1.1 + 3.1 + ... + 7.1, without row 2's Null.
            QCOMPARE(totals.value(QStringLiteral("costs")).toString(), QStringLiteral("26.7"));
            return;
        }

        // Both CSV forms end their lines in CRLF; only csv-excel carries the byte-order mark.
        const bool excel = format == QLatin1String("csv-excel");
        QCOMPARE(read.value(QStringLiteral("bom")).toBool(), excel);
        QVERIFY(read.value(QStringLiteral("crlf")).toBool());
        // The header keeps the log's column names and order, with VolumenTX before VolumenRX.
        QCOMPARE(read.value(QStringLiteral("header")).toArray().toVariantList(),
                 QVariantList({QStringLiteral("ID"), QStringLiteral("Datum"), QStringLiteral("Beginn"),
                               QStringLiteral("Ende"), QStringLiteral("Dauer"), QStringLiteral("VolumenTX"),
                               QStringLiteral("VolumenRX"), QStringLiteral("Volumen"), QStringLiteral("PreisMB"),
                               QStringLiteral("Kosten"), QStringLiteral("Interface")}));
        const QJsonArray got = read.value(QStringLiteral("rows")).toArray();
        QCOMPARE(got.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QJsonArray c = got[i].toArray();
            const ConnectionRecord& e = rows[i];
            // Columns are checked by position. Dauer, at index 4, is checked in summerTime
            // instead.
            QCOMPARE(c[0].toInteger(), i + 1);
            QCOMPARE(c[1].toString(), e.Datum->toString(Qt::ISODate));
            QCOMPARE(c[2].toString(), e.Beginn->toString(QStringLiteral("HH:mm:ss")));
            QCOMPARE(c[3].toString(), e.Ende->toString(QStringLiteral("HH:mm:ss")));
            QCOMPARE(c[5].toInteger(), *e.VolumenTX);
            QCOMPARE(c[6].toInteger(), *e.VolumenRX);
            QCOMPARE(c[7].toInteger(), *e.Volumen);
            QCOMPARE(c[8].toDouble(), *e.PreisMB);
            // For the Null Kosten of row 2 the reader must yield null, not 0.
            if (e.Kosten)
                QCOMPARE(c[9].toDouble(), *e.Kosten);
            else
                QVERIFY(c[9].isNull());
            // A missing interface reads back as an empty field in CSV.
            QCOMPARE(c[10].toString(), e.Interface.value_or(QString()));
        }
    }

    // A log holding rows no meter writes: every command says so and fails,
    // none shows a wrapped or silent figure.
    void impossibleRows_data()
    {
        QTest::addColumn<QString>("rows");  // VALUES for (Datum, VolumenRX, Volumen)
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Every row is dated today, so it lies in the default range of summary, check and export
        // alike.
        const QString day = today().toString(Qt::ISODate);
        // One row holds the largest qint64 and one holds -5, each in both VolumenRX and Volumen.
        // Summaries therefore count two bad rows.
        const QString hostile = QStringLiteral("('%1', %2, %2), ('%1', -5, -5)")
                                    .arg(day)
                                    .arg(std::numeric_limits<qint64>::max());
        // The row text is repeated 1100 times and chopped(2) drops the last ", ". The values are
        // then a valid VALUES list whose Volumen total, by the expected message, exceeds 64 bits.
        const QString beyond64 =
            QString(QStringLiteral("('%1', 1, 9007199254740992), ").arg(day)).repeated(1100).chopped(2);
        // Summary and check count all bad rows. An export names the first bad row it meets: row 2,
        // because makeLog's sound row is row 1.
        const QString rowsMsg = QStringLiteral("2 Zeilen des Verbindungsprotokolls haben unmögliche Werte");
        const QString rowMsg = QStringLiteral("Zeile 2 des Verbindungsprotokolls hat einen unmöglichen Wert");
        // impossibleRows replaces @OUT@ with a path in the test root, so a forgotten file would be
        // seen.
        const QStringList file = {QStringLiteral("--output"), QStringLiteral("@OUT@")};
        QTest::newRow("summary") << hostile << QStringList{QStringLiteral("--summary")} << 2 << rowsMsg;
        QTest::newRow("summary json") << hostile << QStringList{QStringLiteral("--summary"), QStringLiteral("--json")}
                                      << 2 << rowsMsg;
        QTest::newRow("check") << hostile << QStringList{QStringLiteral("--check")} << 3 << rowsMsg;
        QTest::newRow("export json") << hostile
                                     << QStringList{QStringLiteral("--export"), QStringLiteral("json")} + file
                                     << 2 << rowMsg;
        QTest::newRow("export csv") << hostile << QStringList{QStringLiteral("--export"), QStringLiteral("csv")} + file
                                    << 2 << rowMsg;
        QTest::newRow("summary: sum beyond 64 bits") << beyond64 << QStringList{QStringLiteral("--summary")} << 2
                                                     << QStringLiteral("übersteigt 64 Bit (integer overflow)");
        QTest::newRow("check: sum beyond 64 bits") << beyond64 << QStringList{QStringLiteral("--check")} << 3
                                                   << QStringLiteral("übersteigt 64 Bit");
        QTest::newRow("export json: sum beyond 64 bits")
            << beyond64 << QStringList{QStringLiteral("--export"), QStringLiteral("json")} + file << 2
            << QStringLiteral("Eine Summe des Exports übersteigt 64 Bit");
    }
    void impossibleRows()
    {
        QFETCH(QString, rows);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        Home home;
        // A sound row comes first, so the log exists with its table before the raw insert.
        QVERIFY(home.makeLog({row(today(), MiB)}));
        {
            // Raw SQL bypasses appendRow so these values reach the log. The block ends the
            // connection before the program runs.
            RawConnection raw(home.logPath());
            QVERIFY(raw.exec(QStringLiteral("INSERT INTO tbl_Data (Datum, VolumenRX, Volumen) VALUES ") + rows));
        }
        const QString out = home.env.root() + QStringLiteral("/export");
        args.replaceInStrings(QStringLiteral("@OUT@"), out);
        const CommandResult r = pegelwart(args);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        const QString said = QString::fromUtf8(exitCode == 3 ? r.out : r.err);
        QVERIFY2(said.contains(message), qPrintable(said));
        if (exitCode == 3)
            QVERIFY(said.startsWith(QStringLiteral("PEGELWART UNBEKANNT - ")));
        else
            QVERIFY(r.out.isEmpty());
        // A failed export leaves neither the target nor any hidden .export* file in the folder.
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(QDir(home.env.root()).entryList({QStringLiteral(".export*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // --output never writes through what is at the path unless it is a plain
    // file: a link another user planted in a shared sticky folder, a device,
    // a FIFO. Each is refused (exit 2), and it and what it points to stay.
    void outputOnlyReplacesAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("link planted by another user") << QStringLiteral("link")
                                                      << QStringLiteral("ist ein symbolischer Link");
        QTest::newRow("device node") << QStringLiteral("device") << QStringLiteral("ist ein Gerät");
        QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("ist eine FIFO");
        // An empty message marks the plain-file row: the export succeeds and the file is replaced.
        QTest::newRow("plain file is replaced") << QStringLiteral("file") << QString();
    }
    void outputOnlyReplacesAFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // chown, mknod and switching users with setpriv all need root.
        if (!TestEnv::isRoot())
            QSKIP("two users and a device node need root");
        // Two distinct unprivileged users: the victim runs the export, the planter creates the
        // link.
        constexpr uid_t victim = 4242;
        constexpr uid_t planter = 65534;
        Home home;
        QVERIFY(home.makeLog({row(QDate(2026, 3, 1), MiB)}));
        // The victim's home and a folder all may write in, as /tmp.
        const QString shared = home.env.root() + QStringLiteral("/shared");
        QVERIFY(QDir().mkpath(shared));
        // Mode 01777 lets everyone create entries while the sticky bit keeps them from removing
        // each other's. The root gets 0755 so the other users can reach shared.
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        QCOMPARE(::chmod(QFile::encodeName(home.env.root()).constData(), 0755), 0);
        const QString mine = home.env.root() + QStringLiteral("/mine.txt");
        QVERIFY(writeFile(mine, "the victim's own\n"));
        // The whole test root goes to the victim first. shared is then handed back to root, so the
        // victim writes in a folder it does not own.
        QVERIFY(runCommand(QStringLiteral("chown"), {QStringLiteral("-R"), QString::number(victim), home.env.root()})
                    .exitCode == 0);
        QCOMPARE(::chown(QFile::encodeName(shared).constData(), 0, 0), 0);
        const auto as = [](uid_t uid, const QString& program, const QStringList& args) {
            // Runs a program with real and effective user and group switched to uid, with no
            // supplementary groups.
            return runCommand(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(uid),
                                                                     QStringLiteral("--regid=%1").arg(uid),
                                                                     QStringLiteral("--clear-groups"), program} +
                                                             args);
        };
        const QString target = shared + QStringLiteral("/export.csv");
        if (kind == QLatin1String("link")) {
            // The planter's link points at the victim's own file, so following it would overwrite
            // mine.txt with the export.
            QCOMPARE(as(planter, QStringLiteral("ln"), {QStringLiteral("-s"), mine, target}).exitCode, 0);
        } else if (kind == QLatin1String("device")) {
            QCOMPARE(::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0666), 0);
        } else {
            // A plain file owned by the victim with mode 0640. A successful run must keep that
            // mode on the file that replaces it.
            QVERIFY(writeFile(target, "old\n"));
            QCOMPARE(::chown(QFile::encodeName(target).constData(), victim, victim), 0);
            QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        }
        struct stat before {};
        // lstat describes the entry at the path itself, never a link's target, so mode, inode and
        // device number compare what sits there.
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &before), 0);

        // Root replacing a device is refused as well; the others run as the victim.
        const QStringList args = {QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--from"),
                                  QStringLiteral("2026-03-01"), QStringLiteral("--output"), target};
        const CommandResult r = kind == QLatin1String("device") ? pegelwart(args)
                                                                : as(victim, QStringLiteral(PEGELWART_EXE), args);
        QVERIFY(r.finished);
        // In every row the victim's own file keeps its bytes.
        QCOMPARE(fileBytes(mine), QByteArray("the victim's own\n"));
        struct stat after {};
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &after), 0);
        // Only export.csv is in the shared folder afterwards: no temporary or second file beside
        // it.
        QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("export.csv")});
        if (message.isEmpty()) {
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QVERIFY(S_ISREG(after.st_mode));
            // Success gives a new inode, a fresh regular file renamed into place, yet it still
            // carries 0640.
            QVERIFY(after.st_ino != before.st_ino);
            QCOMPARE(after.st_mode & 07777, 0640u);
            QVERIFY(fileBytes(target).startsWith("ID,Datum"));
            return;
        }
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(message), r.err.constData());
        // A refused entry is left exactly as it was: same type, same inode, and for the device the
        // same device number.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_rdev, before.st_rdev);
    }

    // Output that cannot be written is a failure, for the texts as for the figures.
    void outputThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("cause");
        // Each of four commands is run with stdout closed (>&-) and with stdout on /dev/full,
        // where every write fails for lack of space. Both must end with exit 2.
        for (const char* a : {"--help", "--version", "--summary", "--export csv"}) {
            QTest::addRow("%s, stdout closed", a) << QString::fromLatin1(a) << QStringLiteral(">&-") << 2
                                                  << QStringLiteral("Die Ausgabe ist geschlossen");
            QTest::addRow("%s, /dev/full", a) << QString::fromLatin1(a) << QStringLiteral(">/dev/full") << 2
                                              << QStringLiteral("Der Datenträger ist voll");
        }
        // --check reports the same failure with its own exit code, 3.
        QTest::newRow("--check, /dev/full") << QStringLiteral("--check") << QStringLiteral(">/dev/full") << 3
                                            << QStringLiteral("Der Datenträger ist voll");
    }
    void outputThatCannotBeWritten()
    {
        QFETCH(QString, args);
        QFETCH(QString, redirect);
        QFETCH(int, exitCode);
        QFETCH(QString, cause);
        Home home;
        QVERIFY(home.makeLog({row(today(), MiB)}));
        const QByteArray logBefore = fileBytes(home.logPath());
        // bash applies the redirect and then execs the program. $0 is the program path passed
        // after the script, so the path needs no quoting inside it.
        const CommandResult r = runCommand(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" %1 %2").arg(args, redirect),
             QStringLiteral(PEGELWART_EXE)});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, exitCode);
        // The cause followed by " (" means the system's own message follows it in parentheses.
        QVERIFY2(QString::fromUtf8(r.err).contains(cause + QStringLiteral(" (")), r.err.constData());
        // Nothing meant for the terminal landed in a file the program opened.
        QCOMPARE(fileBytes(home.logPath()), logBefore);
    }

    // Connections over the changes of summer time, exported under Europe/Berlin:
    // each end lies Dauer after its start, the start's offset taken from Dauer
    // where the wall time is ambiguous; the CSV forms keep the log's fields.
    void summerTime_data()
    {
        QTest::addColumn<QDate>("datum");
        QTest::addColumn<QTime>("beginn");
        QTest::addColumn<QTime>("ende");
        QTest::addColumn<qint64>("dauer");  // -1: none
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const QDate autumn(2026, 10, 25);
        const QDate spring(2026, 3, 29);
        QTest::newRow("autumn: across the repeated hour")
            << autumn << QTime(2, 50, 0) << QTime(2, 10, 1) << 1201LL << QStringLiteral("2026-10-25T02:50:00+02:00")
            << QStringLiteral("2026-10-25T02:10:01+01:00");
        QTest::newRow("autumn: within the repeated hour, both readings fit: the first")
            << autumn << QTime(2, 10, 0) << QTime(2, 50, 0) << 2400LL << QStringLiteral("2026-10-25T02:10:00+02:00")
            << QStringLiteral("2026-10-25T02:50:00+02:00");
        QTest::newRow("autumn: into the repeated hour")
            << autumn << QTime(1, 30, 0) << QTime(2, 30, 0) << 7200LL << QStringLiteral("2026-10-25T01:30:00+02:00")
            << QStringLiteral("2026-10-25T02:30:00+01:00");
        QTest::newRow("autumn: a day and the repeated hour")
            << autumn << QTime(2, 50, 0) << QTime(2, 10, 1) << 87601LL << QStringLiteral("2026-10-25T02:50:00+02:00")
            << QStringLiteral("2026-10-26T02:10:01+01:00");
        QTest::newRow("autumn: without Dauer the shortest span")
            << autumn << QTime(2, 50, 0) << QTime(2, 10, 1) << -1LL << QStringLiteral("2026-10-25T02:50:00+02:00")
            << QStringLiteral("2026-10-25T02:10:01+01:00");
        QTest::newRow("spring: across the missing hour")
            << spring << QTime(1, 50, 0) << QTime(3, 10, 1) << 1201LL << QStringLiteral("2026-03-29T01:50:00+01:00")
            << QStringLiteral("2026-03-29T03:10:01+02:00");
        QTest::newRow("spring: over midnight before")
            << spring.addDays(-1) << QTime(23, 30, 0) << QTime(3, 30, 0) << 10800LL
            << QStringLiteral("2026-03-28T23:30:00+01:00") << QStringLiteral("2026-03-29T03:30:00+02:00");
        // Across midnight in winter the offset stays +01:00 and the end moves to the next day.
        QTest::newRow("winter: over midnight") << QDate(2026, 12, 1) << QTime(23, 59, 0) << QTime(0, 59, 0) << 3600LL
                                               << QStringLiteral("2026-12-01T23:59:00+01:00")
                                               << QStringLiteral("2026-12-02T00:59:00+01:00");
    }
    void summerTime()
    {
        QFETCH(QDate, datum);
        QFETCH(QTime, beginn);
        QFETCH(QTime, ende);
        QFETCH(qint64, dauer);
        QFETCH(QString, start);
        QFETCH(QString, end);
        Home home;
        ConnectionRecord r = row(datum, MiB);
        r.Beginn = beginn;
        r.Ende = ende;
        // A Dauer of -1 in the data stands for a row whose Dauer is Null.
        if (dauer >= 0)
            r.Dauer = dauer;
        else
            r.Dauer.reset();
        QVERIFY(home.makeLog({r}));
        // TZ is saved here and restored at the end. Each program started in between runs under
        // Europe/Berlin.
        const QByteArray tz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        const QString day = datum.toString(Qt::ISODate);
        // One log exported three times. The CSV forms must keep the log's Datum, Beginn, Ende and
        // Dauer as they are.
        for (const QString& format : {QStringLiteral("json"), QStringLiteral("csv"), QStringLiteral("csv-excel")}) {
            const QString file = home.env.root() + QStringLiteral("/export.") + format;
            const CommandResult run = pegelwart({QStringLiteral("--export"), format, QStringLiteral("--from"), day,
                                                 QStringLiteral("--to"), day, QStringLiteral("--output"), file});
            QVERIFY2(run.exitCode == 0, run.err.constData());
            const QJsonObject read = readBack(format, file);
            if (format == QLatin1String("json")) {
                const QJsonObject c = read.value(QStringLiteral("connections")).toArray().at(0).toObject();
                QCOMPARE(c.value(QStringLiteral("start")).toString(), start);
                QCOMPARE(c.value(QStringLiteral("end")).toString(), end);
                // Python's own reading of the two moments.
                if (dauer >= 0)
                    QCOMPARE(read.value(QStringLiteral("spans")).toArray().at(0).toInteger(), dauer);
            } else {
                const QJsonArray c = read.value(QStringLiteral("rows")).toArray().at(0).toArray();
                QCOMPARE(c[1].toString(), day);
                QCOMPARE(c[2].toString(), beginn.toString(QStringLiteral("HH:mm:ss")));
                QCOMPARE(c[3].toString(), ende.toString(QStringLiteral("HH:mm:ss")));
                if (dauer >= 0)
                    QCOMPARE(c[4].toInteger(), dauer);
            }
        }
        if (tz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", tz);
    }

    // csv-excel keeps a spreadsheet from taking an adapter name for a formula.
    void spreadsheetFormula()
    {
        Home home;
        QVERIFY(home.makeLog({row(QDate(2026, 3, 1), 1, 0, 0.0, QStringLiteral("=HYPERLINK(\"x\")"))}));
        const QString file = home.env.root() + QStringLiteral("/x.csv");
        // csv-excel puts an apostrophe before the leading =; plain csv writes the text unchanged.
        for (const auto& [format, expected] :
             {std::pair{QStringLiteral("csv-excel"), QStringLiteral("'=HYPERLINK(\"x\")")},
              std::pair{QStringLiteral("csv"), QStringLiteral("=HYPERLINK(\"x\")")}}) {
            const CommandResult r = pegelwart({QStringLiteral("--export"), format, QStringLiteral("--from"),
                                               QStringLiteral("2026-03-01"), QStringLiteral("-o"), file});
            QCOMPARE(r.exitCode, 0);
            const QJsonArray rows = readBack(format, file).value(QStringLiteral("rows")).toArray();
            QCOMPARE(rows.size(), 1);
            // Column 10 is Interface in both CSV forms.
            QCOMPARE(rows[0].toArray()[10].toString(), expected);
        }
    }

    void rangeWithoutRows_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("expected");
        // With no row in the range, the CSV forms print only their header line, and JSON prints an
        // object with no connections and zero totals.
        QTest::newRow("csv") << QStringLiteral("csv")
                             << QByteArray("ID,Datum,Beginn,Ende,Dauer,VolumenTX,VolumenRX,Volumen,PreisMB,Kosten,"
                                           "Interface\r\n");
        QTest::newRow("csv-excel") << QStringLiteral("csv-excel")
                                   << QByteArray("\xEF\xBB\xBFID;Datum;Beginn;Ende;Dauer;VolumenTX;VolumenRX;Volumen;"
                                                 "PreisMB;Kosten;Interface\r\n");
        QTest::newRow("json") << QStringLiteral("json") << QByteArray();
    }
    void rangeWithoutRows()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, expected);
        Home home;
        // The two rows lie on the days before and after the one-day range.
        QVERIFY(home.makeLog({row(QDate(2026, 3, 1), 1), row(QDate(2026, 3, 3), 2)}));
        // Without --output the export goes to stdout, where it is compared directly.
        const CommandResult r = pegelwart({QStringLiteral("--export"), format, QStringLiteral("--from"),
                                           QStringLiteral("2026-03-02"), QStringLiteral("--to"),
                                           QStringLiteral("2026-03-02")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        // An empty expected value marks the JSON row, which is parsed instead.
        if (!expected.isEmpty()) {
            QCOMPARE(r.out, expected);
            return;
        }
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(doc.value(QStringLiteral("connections")).toArray().size(), 0);
        QCOMPARE(doc.value(QStringLiteral("totals")).toObject().value(QStringLiteral("bytes")).toInteger(), 0);
        QCOMPARE(doc.value(QStringLiteral("totals")).toObject().value(QStringLiteral("costs")).toString(),
                 QStringLiteral("0"));
    }

    // Without --from and --to, the billing period that holds today.
    void defaultRangeIsTheBillingPeriod()
    {
        Home home;
        const QDate t = today();
        // AbTag "1." makes the billing period the calendar month.
        QVERIFY(home.setKeys({{QStringLiteral("AbTag"), QStringLiteral("1.")}}));
        const QDate first(t.year(), t.month(), 1);
        // Rows fall on the last day of last month, the first of this month, its last day and the
        // first of next month. Only the middle two, with bytesReceived 2 and 3, are in the period.
        QVERIFY(home.makeLog({row(first.addDays(-1), 1), row(first, 2), row(first.addMonths(1).addDays(-1), 3),
                              row(first.addMonths(1), 4)}));
        const CommandResult r = pegelwart({QStringLiteral("--export"), QStringLiteral("json")});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        const QJsonArray rows = doc.value(QStringLiteral("connections")).toArray();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toObject().value(QStringLiteral("bytesReceived")).toInteger(), 2);
        QCOMPARE(rows[1].toObject().value(QStringLiteral("bytesReceived")).toInteger(), 3);
        QCOMPARE(doc.value(QStringLiteral("period")).toObject().value(QStringLiteral("to")).toString(),
                 first.addMonths(1).addDays(-1).toString(Qt::ISODate));
    }

    // The figures worked out by hand: 600 MB logged today, a running connection
    // of 1536 bytes received and 512 sent, 89 seconds long; 10 GB last period.
    void summary()
    {
        Home home;
        const QDate t = today();
        // The values use the text forms the tool stores: decimal comma and "1." for the day.
        // appExitOK 0 with first and last time today marks a connection running from 00:00:00 to
        // 00:01:29, 89 s.
        QVERIFY(home.setKeys({{QStringLiteral("GrundGeb"), QStringLiteral("9,95")},
                              {QStringLiteral("FreiVol"), QStringLiteral("1000")},
                              {QStringLiteral("PreisMB"), QStringLiteral("0,0100")},
                              {QStringLiteral("AbTag"), QStringLiteral("1.")},
                              {QStringLiteral("appExitOK"), QStringLiteral("0")},
                              {QStringLiteral("firstDate"), TextForms::shortDate(t)},
                              {QStringLiteral("firstTime"), QStringLiteral("00:00:00")},
                              {QStringLiteral("lastDate"), TextForms::shortDate(t)},
                              {QStringLiteral("lastTime"), QStringLiteral("00:01:29")},
                              {QStringLiteral("lastVolRX"), QStringLiteral("1536")},
                              {QStringLiteral("lastVolTX"), QStringLiteral("512")},
                              {QStringLiteral("lastVol"), QStringLiteral("2048")},
                              {QStringLiteral("lastCosts"), QStringLiteral("0")},
                              {QStringLiteral("lastIf"), QStringLiteral("eth0")}}));
        // Today's 600 MiB row is in the billing month. The 10240 MiB row with costs 150 lies in
        // the period before and must not appear.
        QVERIFY(home.makeLog({row(t, 600 * MiB), row(lastPeriod(), 10240 * MiB, 0, 150.0)}));

        const CommandResult text = pegelwart({QStringLiteral("--summary")});
        QVERIFY2(text.exitCode == 0, text.err.constData());
        const QString s = QString::fromUtf8(text.out);
        const auto has = [&](const QString& pattern) {
            return QRegularExpression(pattern).match(s).hasMatch();
        };
        // Running: 1536 B shows as 1,5 kB, 512 B as 0,5 kB and 2048 B as 2,0 kB, and 89 s shows as
        // 1 min.
        QVERIFY2(has(QStringLiteral("Aktuelle Verbindung :\n Empfangen +: +1,5 kB\n Gesendet +: +0,5 kB\n"
                                    " TOTAL +: +2,0 kB\n Kosten +: +0,00  €\n Dauer +: +1 min\n")),
                 qPrintable(s));
        // 600 of 1000 MB free leaves 400,00 MB. The costs are only the base fee of 9,95, since
        // nothing went beyond the free volume. The row count is one.
        QVERIFY2(has(QStringLiteral("Abrechnungsmonat :\n Empfangen +: +600,00 MB\n Gesendet +: +0,00 MB\n"
                                    " TOTAL +: +600,00 MB\n Kosten +: +9,95 €\n"
                                    " Restliches Freivolumen : +400,00 MB\n .* bis .*, 1 Verbindung\n")),
                 qPrintable(s));
        QVERIFY2(has(QStringLiteral("Volumen heute :\n Empfangen +: +600,00 MB\n Gesendet +: +0,00 MB\n"
                                    " TOTAL +: +600,00 MB\n Kosten +: +0,00 €\n .*, 1 Verbindung\n")),
                 qPrintable(s));
        // Every caption's colon stands in one column, every value ends in one.
        const QStringList lines = s.split(QLatin1Char('\n'));
        // Gathers the position of " : " and the length of each indented value line.
        QSet<qsizetype> colons, ends;
        for (const QString& l : lines) {
            if (l.startsWith(QLatin1Char(' ')) && l.contains(QLatin1String(" : "))) {
                colons << l.indexOf(QLatin1String(" : "));
                ends << l.size();
            }
        }
        QCOMPARE(colons.size(), 1);
        QVERIFY2(ends.size() <= 2, qPrintable(s)); // the running connection's costs keep their two spaces before €

        const CommandResult json = pegelwart({QStringLiteral("--summary"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(doc.value(QStringLiteral("format")).toString(), QStringLiteral("pegelwart-summary"));
        const QJsonObject running = doc.value(QStringLiteral("running")).toObject();
        QCOMPARE(running.value(QStringLiteral("durationSeconds")).toInteger(), 89);
        // bytes is the running connection's 1536 + 512 = 2048.
        QCOMPARE(running.value(QStringLiteral("bytes")).toInteger(), 2048);
        QVERIFY(running.value(QStringLiteral("ageSeconds")).toInteger() >= 0);
        const QJsonObject day = doc.value(QStringLiteral("today")).toObject();
        QCOMPARE(day.value(QStringLiteral("connections")).toInt(), 1);
        // Today adds the running connection's bytes to the logged ones but counts only the logged
        // row as a connection.
        QCOMPARE(day.value(QStringLiteral("bytesReceived")).toInteger(), 600 * MiB + 1536);
        QCOMPARE(day.value(QStringLiteral("bytes")).toInteger(), 600 * MiB + 2048);
        const QJsonObject period = doc.value(QStringLiteral("billingPeriod")).toObject();
        // Money and MB are strings, so 9.95 and 400 come through without rounding.
        QCOMPARE(period.value(QStringLiteral("costsWithBaseFee")).toString(), QStringLiteral("9.95"));
        QCOMPARE(period.value(QStringLiteral("freeVolumeLeftMB")).toString(), QStringLiteral("400"));
        QCOMPARE(period.value(QStringLiteral("from")).toString(),
                 QDate(t.year(), t.month(), 1).toString(Qt::ISODate));

        // After a clean exit there is no running connection.
        QVERIFY(home.setKeys({{QStringLiteral("appExitOK"), QStringLiteral("1")}}));
        const CommandResult after = pegelwart({QStringLiteral("--summary"), QStringLiteral("--json")});
        QVERIFY(QJsonDocument::fromJson(after.out).object().value(QStringLiteral("running")).isNull());
    }

    // Beside a running Pegelwart: its lock held, its connection open, a write
    // under way and rows committed while the summaries run.
    void summaryWhileTheLogIsWritten()
    {
        Home home;
        QVERIFY(home.setKeys({{QStringLiteral("FreiVol"), QStringLiteral("1000")}}));
        QVERIFY(home.makeLog({row(today(), MiB)}));
        // The lock file is named with the user id in the runtime folder. The test holds it, as the
        // running tool would.
        QLockFile lock(home.paths.runtimeDir + QStringLiteral("/pegelwart-%1.lock").arg(::getuid()));
        // tryLock(0) fails at once instead of waiting if another process holds the lock.
        QVERIFY(lock.tryLock(0));

        ScriptedMessageBoxes boxes;
        // This LogDatabase stays open for the whole test, like the tool's own connection.
        LogDatabase tool(boxes);
        tool.OpenLogDatabase(home.paths.appPath(), QStringLiteral("icdb.mdb"));
        QVERIFY(!tool.dbMissing());
        // The key file's bytes are saved so the end can show no summary wrote it.
        const QByteArray keyBefore = fileBytes(home.keyPath());

        {
            // A write transaction left open: the reader sees the committed rows and does not wait.
            RawConnection writer(home.logPath());
            // BEGIN IMMEDIATE takes the write lock at once. The inserted 5-byte row stays
            // uncommitted while the summary runs.
            QVERIFY(writer.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QVERIFY(writer.exec(QStringLiteral("INSERT INTO tbl_Data (Datum, Volumen) VALUES ('%1', 5)")
                                    .arg(today().toString(Qt::ISODate))));
            QElapsedTimer waited;
            waited.start();
            const CommandResult r = pegelwart({QStringLiteral("--summary"), QStringLiteral("--json")});
            QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), r.err.constData());
            // Under 4 s shows the summary did not wait for the open write to end.
            QVERIFY(waited.elapsed() < 4000);
            // Only the committed row is counted, not the pending one.
            QCOMPARE(QJsonDocument::fromJson(r.out)
                         .object()
                         .value(QStringLiteral("today"))
                         .toObject()
                         .value(QStringLiteral("connections"))
                         .toInt(),
                     1);
            // The rollback means the 5-byte row is never committed.
            QVERIFY(writer.exec(QStringLiteral("ROLLBACK")));
        }

        // Summaries while rows keep arriving: each one whole, none failing.
        QList<QProcess*> runs;
        // Six summaries start, each followed by five appended rows. With the first row, the log
        // ends with 31 rows, hence count <= 31.
        for (int i = 0; i < 6; ++i) {
            auto* p = new QProcess(this);
            p->start(QStringLiteral(PEGELWART_EXE), {QStringLiteral("--summary"), QStringLiteral("--json")});
            runs << p;
            for (int j = 0; j < 5; ++j)
                QVERIFY(tool.appendRow(row(today(), MiB)));
        }
        qint64 lastCount = 0;
        for (QProcess* p : runs) {
            QVERIFY(p->waitForFinished(30000));
            QCOMPARE(p->exitCode(), 0);
            QCOMPARE(p->readAllStandardError(), QByteArray());
            const QJsonObject day =
                QJsonDocument::fromJson(p->readAllStandardOutput()).object().value(QStringLiteral("today")).toObject();
            const qint64 count = day.value(QStringLiteral("connections")).toInteger();
            QVERIFY(count >= 1 && count <= 31);
            // Count and sums come from one state of the log.
            QCOMPARE(day.value(QStringLiteral("bytes")).toInteger(), count * MiB);
            lastCount = std::max(lastCount, count);
            delete p;
        }
        QVERIFY(lastCount >= 1);

        // The lock stayed the tool's, the key store untouched.
        qint64 pid = 0;
        QString host, app;
        // The lock's holder must still be this test process; no summary took it over.
        QVERIFY(lock.getLockInfo(&pid, &host, &app));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QCOMPARE(fileBytes(home.keyPath()), keyBefore);
        // The tool can still write after the summaries.
        QVERIFY(tool.appendRow(row(today(), MiB)));
    }

    // Runs that only read leave every file as it was.
    void writesNothing()
    {
        Home home;
        QVERIFY(home.setKeys({{QStringLiteral("FreiVol"), QStringLiteral("1000")}}));
        QVERIFY(home.makeLog({row(today(), MiB)}));
        const auto before = home.files();
        // Four runs that only read, including a summary with --dev. Each must leave every file
        // byte for byte as it was.
        for (const QStringList& args :
             {QStringList{QStringLiteral("--summary")}, QStringList{QStringLiteral("--check")},
              QStringList{QStringLiteral("--export"), QStringLiteral("csv")},
              QStringList{QStringLiteral("--summary"), QStringLiteral("--dev")}}) {
            const CommandResult r = pegelwart(args);
            QVERIFY(r.finished);
        }
        QCOMPARE(home.files(), before);
        // The tool opens and writes the log afterwards as before.
        QVERIFY(home.makeLog({row(today(), MiB)}));
    }

    // Each status against a key store and a log prepared for it (billing day 1,
    // so the period holds today and not the last day of the month before).
    void check_data()
    {
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<qint64>("loggedMB");
        QTest::addColumn<double>("loggedCosts");
        QTest::addColumn<qint64>("runningMB");  // 0: none
        QTest::addColumn<bool>("runningStale"); // backed up in the period before
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        const Keys frei = {{QStringLiteral("FreiVol"), QStringLiteral("1000")}};
        // FreiVol 1000 with no WarnProzent: 100 MB is 10 %. The next rows show 80 % as warning and
        // 100 % as critical.
        QTest::newRow("well within")
            << frei << 100LL << 0.0 << 0LL << false << 0
            << QStringLiteral("PEGELWART OK - 100,00 von 1000,00 MB Freivolumen verbraucht (10 %)");
        QTest::newRow("just below the first threshold") << frei << 799LL << 0.0 << 0LL << false << 0
                                                        << QStringLiteral("PEGELWART OK");
        QTest::newRow("first threshold reached") << frei << 800LL << 0.0 << 0LL << false << 1
                                                 << QStringLiteral("PEGELWART WARNUNG - 800,00 von 1000,00 MB");
        QTest::newRow("free volume used up") << frei << 1000LL << 0.0 << 0LL << false << 2
                                             << QStringLiteral("PEGELWART KRITISCH - 1000,00 von 1000,00 MB");
        // 500 MB logged plus a 500 MB running connection today reaches 1000, so the result is
        // critical.
        QTest::newRow("running connection counts") << frei << 500LL << 0.0 << 500LL << false << 2
                                                   << QStringLiteral("PEGELWART KRITISCH");
        // The running connection is dated in the period before, so only the logged 500 MB counts.
        QTest::newRow("stale backup does not") << frei << 500LL << 0.0 << 600LL << true << 0
                                               << QStringLiteral("PEGELWART OK - 500,00 von 1000,00 MB");
        // With thresholds 50;75;100, 500 of 1000 MB reaches 50 % and gives a warning.
        QTest::newRow("own thresholds") << Keys{{QStringLiteral("FreiVol"), QStringLiteral("1000")},
                                                {QStringLiteral("WarnProzent"), QStringLiteral("50;75;100")}}
                                        << 500LL << 0.0 << 0LL << false << 1 << QStringLiteral("PEGELWART WARNUNG");
        // "viel" cannot be read, so the default thresholds apply and 850 MB, 85 %, warns.
        QTest::newRow("unreadable thresholds fall back")
            << Keys{{QStringLiteral("FreiVol"), QStringLiteral("1000")},
                    {QStringLiteral("WarnProzent"), QStringLiteral("viel")}}
            << 850LL << 0.0 << 0LL << false << 1 << QStringLiteral("PEGELWART WARNUNG");
        // An empty WarnProzent leaves only the end of the free volume, so 950 MB stays OK.
        QTest::newRow("thresholds cleared: only the free volume's end")
            << Keys{{QStringLiteral("FreiVol"), QStringLiteral("1000")}, {QStringLiteral("WarnProzent"), QString()}}
            << 950LL << 0.0 << 0LL << false << 0 << QStringLiteral("PEGELWART OK");
        // Without a free volume or budget nothing can be exceeded; the line only reports the MB
        // used.
        QTest::newRow("no free volume, no budget") << Keys{} << 5000LL << 0.0 << 0LL << false << 0
                                                   << QStringLiteral("PEGELWART OK - 5000,00 MB verbraucht");
        const Keys budget = {{QStringLiteral("GrundGeb"), QStringLiteral("9,95")},
                             {QStringLiteral("Budget"), QStringLiteral("20,00")}};
        // GrundGeb 9,95 plus logged 10.06 is 20.01, 100 % of the 20,00 budget, so critical. Last
        // period's 99.0 is not counted.
        QTest::newRow("budget reached") << budget << 10LL << 10.06 << 0LL << false << 2
                                        << QStringLiteral("PEGELWART KRITISCH - 10,00 MB verbraucht (kein "
                                                          "Freivolumen), Kosten 20,01 € von 20,00 € Budget (100 %)");
        // 9.95 + 6.10 = 16.05, 80.25 % of 20, which warns. 9.95 + 6.0 = 15.95, 79.75 %, stays OK.
        QTest::newRow("budget warning") << budget << 10LL << 6.10 << 0LL << false << 1
                                        << QStringLiteral("PEGELWART WARNUNG");
        QTest::newRow("budget below") << budget << 10LL << 6.0 << 0LL << false << 0 << QStringLiteral("PEGELWART OK");
        // A budget that does not read holds the costs to nothing: unknown, not OK.
        for (const char* text : {"viel", "-5", "0"}) {
            // Budget texts that are not a positive amount ("viel", "-5", "0") give unknown, exit
            // 3, with the text quoted.
            QTest::addRow("budget \"%s\"", text)
                << Keys{{QStringLiteral("Budget"), QString::fromLatin1(text)}} << 10LL << 6.0 << 0LL << false << 3
                << QStringLiteral("PEGELWART UNBEKANNT - Das Budget „%1“ ist kein Betrag.")
                       .arg(QLatin1String(text));
        }
    }
    void check()
    {
        QFETCH(Keys, keys);
        QFETCH(qint64, loggedMB);
        QFETCH(double, loggedCosts);
        QFETCH(qint64, runningMB);
        QFETCH(bool, runningStale);
        QFETCH(int, status);
        QFETCH(QString, line);
        Home home;
        // Every row gets billing day 1, so the period is the calendar month.
        keys.append({QStringLiteral("AbTag"), QStringLiteral("1.")});
        if (runningMB > 0) {
            // A stale running connection is dated on the last day of the period before.
            const QString day = TextForms::shortDate(runningStale ? lastPeriod() : today());
            const QString bytes = QString::number(runningMB * MiB);
            keys += Keys{{QStringLiteral("appExitOK"), QStringLiteral("0")}, {QStringLiteral("firstDate"), day},
                         {QStringLiteral("firstTime"), QStringLiteral("00:00:00")}, {QStringLiteral("lastDate"), day},
                         {QStringLiteral("lastTime"), QStringLiteral("00:00:01")},
                         {QStringLiteral("lastVolRX"), bytes}, {QStringLiteral("lastVolTX"), QStringLiteral("0")},
                         {QStringLiteral("lastVol"), bytes}};
        }
        QVERIFY(home.setKeys(keys));
        // Last period's row of 5000 MB and costs 99.0 would push any row to critical if it were
        // counted.
        QVERIFY(home.makeLog({row(today(), loggedMB * MiB, 0, loggedCosts), row(lastPeriod(), 5000 * MiB, 0, 99.0)}));

        const CommandResult r = pegelwart({QStringLiteral("--check")});
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, status);
        QVERIFY2(r.out.startsWith(line.toUtf8()), r.out.constData());
        // The status is exactly one line, ended by a newline.
        QVERIFY(r.out.endsWith('\n') && r.out.count('\n') == 1);
        QVERIFY(r.err.isEmpty());
    }

    void checkUnknown_data()
    {
        QTest::addColumn<QByteArray>("keyFile");  // empty: none
        QTest::addColumn<QByteArray>("logFile");  // empty: a sound log
        QTest::addColumn<QString>("reason");
        // "-" means no log file at all. Other non-empty bytes are written as the log file itself.
        QTest::newRow("no log") << QByteArray() << QByteArray("-") << QStringLiteral("Kein Verbindungsprotokoll");
        QTest::newRow("log that is no database") << QByteArray() << QByteArray("kein SQLite\n")
                                                 << QStringLiteral("kann nicht gelesen werden");
        // The FreiVol value's quote is never closed, so the key file cannot be parsed.
        QTest::newRow("damaged key") << QByteArray("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\"
                                                   "Software\\Larimoor\\Pegelwart]\r\n\"FreiVol\"=\"10\r\n")
                                     << QByteArray() << QStringLiteral("beschädigt");
    }
    void checkUnknown()
    {
        QFETCH(QByteArray, keyFile);
        QFETCH(QByteArray, logFile);
        QFETCH(QString, reason);
        Home home;
        if (!keyFile.isEmpty()) {
            // setKeys({}) creates the key and its file. writeFile then replaces its content with
            // the damaged bytes.
            QVERIFY(home.setKeys({}));
            QVERIFY(writeFile(home.keyPath(), keyFile));
        }
        if (logFile.isEmpty())
            QVERIFY(home.makeLog({row(today(), MiB)}));
        else if (logFile != "-")
            QVERIFY(writeFile(home.logPath(), logFile));
        const auto before = home.files();

        const CommandResult r = pegelwart({QStringLiteral("--check")});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(QString::fromUtf8(r.out).startsWith(QStringLiteral("PEGELWART UNBEKANNT - ")), r.out.constData());
        QVERIFY2(QString::fromUtf8(r.out).contains(reason), r.out.constData());
        QVERIFY(r.out.count('\n') == 1);
        // A damaged key is left for the tool to move aside, never rewritten here.
        QCOMPARE(home.files(), before);
    }

    // The rule on its own: where warning and critical begin.
    void checkState_data()
    {
        QTest::addColumn<double>("usedMB");
        QTest::addColumn<double>("costs");
        QTest::addColumn<double>("freiVol");
        QTest::addColumn<double>("budget");  // 0: none
        QTest::addColumn<int>("state");
        QTest::newRow("nothing used") << 0.0 << 0.0 << 1000.0 << 0.0 << 0;
        QTest::newRow("79.99 %") << 799.9 << 0.0 << 1000.0 << 0.0 << 0;
        QTest::newRow("80 %") << 800.0 << 0.0 << 1000.0 << 0.0 << 1;
        QTest::newRow("99.99 %") << 999.9 << 0.0 << 1000.0 << 0.0 << 1;
        QTest::newRow("100 %") << 1000.0 << 0.0 << 1000.0 << 0.0 << 2;
        // A free volume of 0 means no volume limit, so even 1e6 MB is OK.
        QTest::newRow("no free volume") << 1e6 << 0.0 << 0.0 << 0.0 << 0;
        // Costs of 16 against a budget of 20 are 80 %, which warns.
        QTest::newRow("budget 80 %") << 0.0 << 16.0 << 0.0 << 20.0 << 1;
        // The result is the worse of the volume state and the budget state, whichever of them is
        // over.
        QTest::newRow("budget over, volume fine") << 1.0 << 25.0 << 1000.0 << 20.0 << 2;
        QTest::newRow("volume over, budget fine") << 1200.0 << 1.0 << 1000.0 << 20.0 << 2;
    }
    void checkState()
    {
        QFETCH(double, usedMB);
        QFETCH(double, costs);
        QFETCH(double, freiVol);
        QFETCH(double, budget);
        QFETCH(int, state);
        CheckLimits limits;
        limits.freiVolMB = freiVol;
        // Thresholds are set here explicitly. budgetEUR stays unset when the row's budget is 0.
        limits.warnPercents = {80.0, 90.0, 100.0};
        if (budget > 0.0)
            limits.budgetEUR = budget;
        // checkState is called in-process with MB used and costs, so no log or key is involved.
        QCOMPARE(int(::checkState({usedMB, costs}, limits)), state);
    }

    // A disk that fills up part way: exit 2, and the file that was there stays as it was.
    void fullDisk()
    {
        if (!TestEnv::isRoot())
            QSKIP("mounting a small file system needs root");
        Home home;
        // The log is created empty. 3000 rows then follow in one statement: x runs from 1 to 3000
        // with VolumenTX and VolumenRX x, and Volumen 2x.
        QVERIFY(home.makeLog({}));
        RawConnection raw(home.logPath());
        QVERIFY(raw.exec(QStringLiteral(
            "INSERT INTO tbl_Data (Datum, Beginn, Ende, Dauer, VolumenTX, VolumenRX, Volumen, PreisMB, Kosten, "
            "Interface) WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
            "SELECT '2026-03-01', '10:00:00', '11:00:00', 3600, x, x, 2 * x, 0.015, 0.5, 'eth0' FROM n")));
        const QString dir = home.env.root() + QStringLiteral("/small");
        // A 64k tmpfs is too small for a JSON export of 3000 rows. The old file on it must survive
        // unchanged.
        ScopedMount small = ScopedMount::tmpfs(dir, "64k");
        QVERIFY(small.ok());
        const QString target = dir + QStringLiteral("/export.json");
        QVERIFY(writeFile(target, "old\n"));

        const CommandResult r = pegelwart({QStringLiteral("--export"), QStringLiteral("json"),
                                           QStringLiteral("--from"), QStringLiteral("2026-03-01"),
                                           QStringLiteral("--output"), target});
        QCOMPARE(r.exitCode, 2);
        // The message says the file was not written and gives the system's own words in
        // parentheses.
        QVERIFY2(r.err.contains("wurde nicht geschrieben: Der Datenträger ist voll ("), r.err.constData());
        QCOMPARE(fileBytes(target), QByteArray("old\n"));
        // Only the old export.json is left; nothing half written remains beside it.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("export.json")});
    }
};

// The command line needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TstReportCommand)
#include "tst_reportcommand.moc"
