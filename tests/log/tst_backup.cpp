// The running connection's backup in a real hive, and its restore into a real log.

#include "common/paths.h"
#include "log/backup.h"
#include "log/logdatabase.h"
#include "common/meterstate.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/fakeclock.h"
#include "support/logrows.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QTest>

namespace {

// Marks a value the test leaves unwritten: Rig::set skips it, so the code under test finds that
// value absent.
const QString kMissing = QStringLiteral("-");
// The exact question text; offerRestore compares the first shown box against it.
const QString kQuestion = QStringLiteral("Die Verbindungsdaten konnten beim letzten Mal nicht gespeichert\n"
                                         "werden, da das Programm nicht ordnungsgemäß beendet wurde.\n\n"
                                         "Daten der letzten Verbindung wiederherstellen ?");

// One test's surroundings: a fresh TestEnv, scripted boxes, a fixed clock, a registry hive in the
// environment's registry folder and an open log. env is declared first, so it is constructed
// before the paths are read from the environment.
struct Rig
{
    TestEnv env;
    ScriptedMessageBoxes boxes;
    // The moment BackupConnection stamps lastDate and lastTime with; backupValues expects these
    // fields.
    FakeClock clock{QDateTime(QDate(2026, 12, 17), QTime(14, 20, 5))};
    Registry registry{AppPaths::fromEnvironment().registryFolder()};
    AppRegistry app{registry, boxes};
    LogDatabase log{boxes};

    // Creates the program key so values can be saved, answers Yes to the log's create question,
    // opens the new log, then clears the boxes so each test sees only its own messages.
    Rig()
    {
        registry.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString());
        boxes.queueAnswer(MessageBoxes::Answer::Yes);  // create the log
        log.OpenLogDatabase(AppPaths::fromEnvironment().appPath(), QStringLiteral("icdb.mdb"));
        boxes.clear();
    }
    // Saves through AppRegistry unless the text is kMissing, which leaves the value unwritten.
    void set(const QString& name, const QString& text)
    {
        if (text != kMissing)
            app.SaveAppValue(name, text);
    }
    // Reads straight from the hive rather than through AppRegistry; the result of ReadRegValue is
    // not checked, so an unread value yields the text RegValue holds by default.
    QString reg(const QString& name) const
    {
        RegValue v;
        registry.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, v);
        return v.text;
    }
    // Appends a one-minute connection that begins at begin, with zero volumes and costs; on
    // failure QVERIFY returns from this helper only.
    void addRow(const QDateTime& begin)
    {
        ConnectionRecord r;
        r.Datum = begin.date();
        r.Beginn = begin.time();
        r.Ende = begin.time().addSecs(60);
        r.Dauer = 60;
        r.VolumenRX = r.VolumenTX = r.Volumen = 0;
        r.PreisMB = r.Kosten = 0.0;
        r.Interface = QStringLiteral("eth0");
        QVERIFY(log.appendRow(r));
    }
    // Captions of all shown boxes in order, compared whole against each row's expectation.
    QStringList captions() const
    {
        QStringList c;
        for (const auto& b : boxes.shown)
            c << b.caption;
        return c;
    }
};

} // namespace

class TstBackup : public QObject
{
    Q_OBJECT

private slots:
    // Price per MB as German decimal text, MB charged, and the expected lastCosts text. The rows
    // show four decimals with halves to even: 0,0001 × 0,5 = 0,00005 becomes 0, 0,0003 × 0,5 =
    // 0,00015 becomes 0,0002; 1,5 × 2,5 gives 3,75 with no trailing zeros.
    void backupValues_data()
    {
        QTest::addColumn<QString>("preisMB");
        QTest::addColumn<double>("charged");
        QTest::addColumn<QString>("lastCosts");
        QTest::newRow("0,015 x 10") << "0,015" << 10.0 << "0,15";
        QTest::newRow("exact half down to even") << "0,0001" << 0.5 << "0";
        QTest::newRow("exact half up to even") << "0,0003" << 0.5 << "0,0002";
        QTest::newRow("within the free volume") << "0,0200" << 0.0 << "0";
        QTest::newRow("no trailing zeros") << "1,5" << 2.5 << "3,75";
    }
    void backupValues()
    {
        QFETCH(QString, preisMB);
        QFETCH(double, charged);
        QFETCH(QString, lastCosts);

        Rig rig;
        MeterState s;
        // 5000000000 does not fit in 32 bits, so the stored text shows whether the backup keeps
        // 64-bit volumes.
        s.conVolRX = 5000000000LL;  // beyond 32 bits
        s.conVolTX = 123;
        // conVol is RX + TX + 51200, yet lastVol is expected as 5000000123, which is RX + TX
        // without the 51200.
        s.conVol = s.conVolRX + s.conVolTX + 51200;  // the test amount is not backed up
        s.conMBCharged = charged;
        s.conIf = QStringLiteral("eth0");
        Settings settings;
        settings.set(Key::PreisMB, preisMB);
        // Takes the price from settings and the time from the fake clock, and writes through
        // rig.app into the hive.
        BackupConnection(s, settings, rig.clock, rig.app);

        QCOMPARE(rig.reg(QStringLiteral("lastVolRX")), QStringLiteral("5000000000"));
        QCOMPARE(rig.reg(QStringLiteral("lastVolTX")), QStringLiteral("123"));
        QCOMPARE(rig.reg(QStringLiteral("lastVol")), QStringLiteral("5000000123"));
        QCOMPARE(rig.reg(QStringLiteral("lastCosts")), lastCosts);
        // The date is stored as dd.MM.yyyy and the time as HH:mm:ss, both from the fake clock.
        QCOMPARE(rig.reg(QStringLiteral("lastDate")), QStringLiteral("17.12.2026"));
        QCOMPARE(rig.reg(QStringLiteral("lastTime")), QStringLiteral("14:20:05"));
        QCOMPARE(rig.reg(QStringLiteral("lastIf")), QStringLiteral("eth0"));
        // A successful backup shows no box at all.
        QVERIFY(rig.boxes.shown.isEmpty());
    }

    // The values in the hive after a run, the last row of the log and the
    // user's answer decide whether a row is restored.
    void offerRestore_data()
    {
        // "1" marks a clean exit, after which nothing is offered.
        QTest::addColumn<QString>("appExitOK");
        QTest::addColumn<QDateTime>("lastRow");  // invalid: the log is empty
        QTest::addColumn<QString>("firstDate");
        QTest::addColumn<QString>("firstTime");
        QTest::addColumn<QString>("lastDate");
        QTest::addColumn<QString>("lastTime");
        // kMissing leaves logLastID unwritten; "0" and "1" are written as given.
        QTest::addColumn<QString>("logLastID");
        QTest::addColumn<bool>("yes");
        // Expected box captions in order; an empty list means no question was asked.
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<qint64>("dauer");  // of the restored row; -1: none restored

        const QDateTime row1350(QDate(2026, 12, 17), QTime(13, 50, 1));
        const QString today = QStringLiteral("17.12.2026");
        // q is the question's caption, ok the caption of the final notice, whether it reports
        // success or failure, and err the caption of each error box.
        const QString q = QStringLiteral("Pegelwart - Fehler !");
        const QString ok = QStringLiteral("Pegelwart");
        const QString err = QStringLiteral("ERROR !");
        // Nothing in the hive: no question and no row.
        QTest::newRow("first start ever") << kMissing << QDateTime() << kMissing << kMissing << kMissing << kMissing << kMissing
                                          << true << QStringList{} << qint64(-1);
        // Dauer is from 14:03:22 to 14:20:00, that is 16 min 38 s = 998 s.
        QTest::newRow("killed with an empty log") << "0" << QDateTime() << today << "14:03:22" << today << "14:20:00" << kMissing
                                                  << true << QStringList{q, ok} << qint64(998);
        QTest::newRow("killed mid-connection") << "0" << row1350 << today << "14:03:22" << today << "14:20:00" << kMissing << true
                                               << QStringList{q, ok} << qint64(998);
        // The backup's start equals the last logged row's begin, so that connection counts as
        // logged and nothing is offered.
        QTest::newRow("killed right after a logged connection") << "0" << row1350 << today << "13:50:01" << today
                                                                << "13:50:01" << kMissing << true << QStringList{} << qint64(-1);
        // The last row is a day earlier at the same time of day, so it does not match; 13:50:01 to
        // 14:00:00 is 599 s.
        QTest::newRow("same time of day on another day") << "0" << row1350.addDays(-1) << today << "13:50:01" << today
                                                         << "14:00:00" << kMissing << true << QStringList{q, ok} << qint64(599);
        QTest::newRow("answer No") << "0" << row1350 << today << "14:03:22" << today << "14:20:00" << kMissing << false
                                   << QStringList{q} << qint64(-1);
        QTest::newRow("clean exit") << "1" << row1350 << today << "14:03:22" << today << "14:20:00" << kMissing << true
                                    << QStringList{} << qint64(-1);
        // 23:59:00 to 00:00:30 on the next day is 90 s; the checks below still expect the row
        // dated with firstDate.
        QTest::newRow("across midnight") << "0" << row1350 << today << "23:59:00" << "18.12.2026" << "00:00:30" << kMissing
                                         << true << QStringList{q, ok} << qint64(90);
        // The read shows its message, the row cannot be made, and the offer says so.
        QTest::newRow("backup time missing") << "0" << row1350 << today << "14:03:22" << today << kMissing << kMissing << true
                                             << QStringList{q, err, err, ok} << qint64(-1);
        // With the log's last row at the connection's start written beside it.
        QTest::newRow("empty log") << "0" << QDateTime() << today << "14:03:22" << today << "14:20:00" << "0" << true
                                   << QStringList{q, ok} << qint64(998);
        // With logLastID "0" and the log's last row at the backup's start, the connection counts
        // as logged and is not offered.
        QTest::newRow("logged since it began") << "0" << row1350 << today << "13:50:01" << today << "13:50:30"
                                               << "0" << true << QStringList{} << qint64(-1);
        // The next connection began in the second the logged one ended.
        QTest::newRow("begun in the second a logged one began")
            << "0" << row1350 << today << "13:50:01" << today << "13:50:01" << "1" << true << QStringList{q, ok}
            << qint64(0);
        // The same second as the row before, but answering No shows only the question and adds no
        // row.
        QTest::newRow("same second, answer No") << "0" << row1350 << today << "13:50:01" << today << "13:50:01" << "1"
                                                << false << QStringList{q} << qint64(-1);
    }
    void offerRestore()
    {
        QFETCH(QString, appExitOK);
        QFETCH(QDateTime, lastRow);
        QFETCH(QString, firstDate);
        QFETCH(QString, firstTime);
        QFETCH(QString, lastDate);
        QFETCH(QString, lastTime);
        QFETCH(QString, logLastID);
        QFETCH(bool, yes);
        QFETCH(QStringList, captions);
        QFETCH(qint64, dauer);

        Rig rig;
        // An invalid lastRow leaves the log empty.
        if (lastRow.isValid())
            rig.addRow(lastRow);
        // Counted after the preset row, so the checks below see only what the restore adds.
        const qint64 rowsBefore = logRowCount(rig.log);
        rig.set(QStringLiteral("appExitOK"), appExitOK);
        rig.set(QStringLiteral("firstDate"), firstDate);
        rig.set(QStringLiteral("firstTime"), firstTime);
        rig.set(QStringLiteral("lastDate"), lastDate);
        rig.set(QStringLiteral("lastTime"), lastTime);
        rig.set(QStringLiteral("logLastID"), logLastID);
        // Volumes, costs, price and interface are written only when a start date exists; the
        // 80-character lastIf checks that the restored Interface is cut to 63.
        if (firstDate != kMissing) {
            rig.set(QStringLiteral("lastVolRX"), QStringLiteral("5000000000"));
            rig.set(QStringLiteral("lastVolTX"), QStringLiteral("1000"));
            rig.set(QStringLiteral("lastVol"), QStringLiteral("5000001000"));
            rig.set(QStringLiteral("lastCosts"), QStringLiteral("0,15"));
            rig.set(QStringLiteral("PreisMB"), QStringLiteral("0,0150"));
            rig.set(QStringLiteral("lastIf"), QString(80, QLatin1Char('x')));
        }
        // The single answer for the question; rows that ask nothing leave it unused.
        rig.boxes.queueAnswer(yes ? MessageBoxes::Answer::Yes : MessageBoxes::Answer::No);

        // The same AppRegistry is passed as both registry arguments.
        OfferRestore(rig.log, rig.app, rig.app, rig.boxes);

        QCOMPARE(rig.captions(), captions);
        // Whenever anything was shown, the first box is the question: exact text, exclamation
        // icon, Yes/No buttons, system-modal.
        if (!captions.isEmpty()) {
            const auto& question = rig.boxes.shown.first();
            QCOMPARE(question.text, kQuestion);
            QCOMPARE(question.icon, MessageBoxes::Icon::Exclamation);
            QCOMPARE(question.buttons, MessageBoxes::Buttons::YesNo);
            QVERIFY(question.systemModal);
        }
        // No row expected: the row count is unchanged; when more than the question was shown, the
        // second box is the registry read error and the last one is the failure notice.
        if (dauer < 0) {
            QCOMPARE(logRowCount(rig.log), rowsBefore);
            if (captions.size() > 1) {
                QCOMPARE(rig.boxes.shown[1].text, QStringLiteral("Error reading Registry-Key !"));
                QCOMPARE(rig.boxes.shown.last().text,
                         QStringLiteral("Verbindungsdaten konnten nicht wiederhergestellt werden  :o( "));
                QCOMPARE(rig.boxes.shown.last().icon, MessageBoxes::Icon::Exclamation);
            }
            return;
        }
        // Restored: exactly one more row and a success notice with the information icon, then
        // every field is checked against the backup values.
        QCOMPARE(logRowCount(rig.log), rowsBefore + 1);
        QCOMPARE(rig.boxes.shown.last().text, QStringLiteral("Verbindungsdaten erfolgreich wiederhergestellt !"));
        QCOMPARE(rig.boxes.shown.last().icon, MessageBoxes::Icon::Information);
        const ConnectionRecord r = *rig.log.lastRow();
        QCOMPARE(r.Datum, QDate(2026, 12, 17));
        // Begin and end come from firstTime and lastTime, and Datum stays the first date even
        // across midnight.
        QCOMPARE(r.Beginn, timeOf(firstTime));
        QCOMPARE(r.Ende, timeOf(lastTime));
        QCOMPARE(r.Dauer, dauer);
        QCOMPARE(r.VolumenRX, qint64(5000000000LL));
        QCOMPARE(r.VolumenTX, qint64(1000));
        QCOMPARE(r.Volumen, qint64(5000001000LL));
        // Parsed from the German texts "0,0150" and "0,15".
        QCOMPARE(r.PreisMB, 0.015);
        QCOMPARE(r.Kosten, 0.15);
        // The 80 x's of lastIf come back cut to 63.
        QCOMPARE(r.Interface, QString(63, QLatin1Char('x')));
    }

    // A backup value that is no number of bytes fails the restore with the
    // error's source, number and description; the log is left as it was.
    void restoreRefusesABadVolume()
    {
        Rig rig;
        // Only the four time fields and a lastVolTX that is no number; every other value is
        // absent.
        for (const auto& [name, text] : {std::pair{"firstDate", "17.12.2026"}, {"firstTime", "14:03:22"},
                                         {"lastDate", "17.12.2026"}, {"lastTime", "14:20:00"},
                                         {"lastVolTX", "12x"}}) {
            rig.set(QString::fromLatin1(name), QString::fromUtf8(text));
        }
        // The restore returns false and the log stays empty.
        QVERIFY(!RestoreLastConnection(rig.log, rig.app, rig.app, rig.boxes));
        QCOMPARE(logRowCount(rig.log), qint64(0));
        QCOMPARE(rig.boxes.shown.size(), 1);
        QCOMPARE(rig.boxes.shown[0].caption, QStringLiteral("ERROR !"));
        QCOMPARE(rig.boxes.shown[0].icon, MessageBoxes::Icon::Exclamation);
        // The error text has three lines: the source, a second line compared as given, and a
        // description that names lastVolTX.
        const QStringList lines = rig.boxes.shown[0].text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Pegelwart"));
        QCOMPARE(lines[1], QStringLiteral("D"));
        QVERIFY(lines[2].contains(QLatin1String("lastVolTX")));
    }

private:
    // Parses HH:mm:ss, the format of the time rows, so restored times can be compared as QTime.
    static QTime timeOf(const QString& t) { return QTime::fromString(t, QStringLiteral("HH:mm:ss")); }
};

// No widgets are needed: all messages go through the scripted boxes.
QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
