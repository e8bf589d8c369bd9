/*
 * Tests how the tool's live settings load from and save to a file-backed key store. Each test
 * function gets a fresh environment, registry, outer message-box recorder and AppRegistry from
 * init(), and cleanup() removes them again. A Run stands for one start of the tool over that
 * shared store: it scripts a three-row interface table, and its init() reads the table, loads the
 * settings through InitApp, then lets AdapterChoice search the table. The tests then compare live
 * values, the key file's exact text and the boxes each recorder saw, for missing, stored,
 * unconvertible and unwritable values and after SaveSettings.
 */
#include "common/paths.h"
#include "metering/adapterchoice.h"
#include "metering/iftable.h"
#include "support/keyfiles.h"
#include "support/mounts.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/scriptediftable.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Every value in these tests lives under this root at programKey().
constexpr auto HKLM = RegRoot::HKEY_LOCAL_MACHINE;

// One run of the tool: a fresh set of live settings over the same key store.
struct Run
{
    // Each Run shares the one AppRegistry, and so the one key store and its outer box recorder,
    // while settings, source, choice and InitApp's boxes are new per Run.
    explicit Run(AppRegistry& registry) : app(registry)
    {
        // One IfRowData is reused and copied on each push, so only index, description and type
        // change from row to row. The tests expect AdapChoice 2 to name eth0 and 3 to name wlan0.
        IfRowData row;
        for (const char* name : {"lo", "eth0", "wlan0"}) {
            ++row.index;
            row.description = QString::fromLatin1(name);
            // Only the first row gets the other type, and that is the row the first start must not
            // choose.
            row.type = row.index == 1 ? 24 : 6;  // lo is the loopback
            source.rows.push_back(row);
        }
    }
    // As the start-up does it: the settings, then the adapter against the table.
    void init()
    {
        // A scripted failure (source.fail) resets the table to empty, so find() sees no adapters
        // at all.
        IfTable table;
        if (!ReadIfTable(source, table))
            table = IfTable{};
        // The load runs before the adapter search, so find() works on the AdapChoice that was just
        // loaded. On a first start, AdapChoice and AdapName are therefore written after the
        // thirteen loaded values.
        InitApp(settings, app, boxes);
        choice.find(table);
    }

    AppRegistry& app;
    Settings settings;
    ScriptedIfTableSource source;
    // Members are built in declaration order, so settings and source already exist when choice is
    // built from them.
    AdapterChoice choice{settings, app, source};
    ScriptedMessageBoxes boxes;
};

// Maps a name used in the data rows to its declared Setting.
const Setting& declaration(const QString& name)
{
    for (const Setting* s : Setting::declared()) {
        if (s->name() == name)
            return *s;
    }
    // An unknown name aborts the whole test binary, so a mistyped name in a data row cannot pass
    // quietly against some other value.
    qFatal("no setting %s", qPrintable(name));
}

// Six names, in the order the tests pair them with their lists of texts by index 0 to 5. The save
// test's expected file text shows that TextSetting(0) to (5) name these same settings in this
// order.
const QStringList kTextBoxNames = {QStringLiteral("GrundGeb"),  QStringLiteral("FreiVol"),
                                   QStringLiteral("PreisMB"),   QStringLiteral("BAKInt"),
                                   QStringLiteral("ReadIfInt"), QStringLiteral("AbTag")};

} // namespace

class TstSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Registry> m_reg;
    std::unique_ptr<ScriptedMessageBoxes> m_appBoxes;
    std::unique_ptr<AppRegistry> m_app;

    // The file behind the program key; tests compare its bytes, including value order, with
    // readAll.
    QString keyPath() const { return m_reg->keyFile(HKLM, programKey()); }

    // The result of creating the key is not checked, so a key made by an earlier store() is fine;
    // only the write itself must succeed.
    void store(const QString& name, const QString& text)
    {
        m_reg->CreateRegKey(HKLM, programKey(), QString());
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), name, RegValue::fromText(text)));
    }
    // "<missing>" lets a comparison tell an absent value from one stored as empty text.
    QString stored(const QString& name) const
    {
        RegValue v;
        if (!m_reg->ReadRegValue(HKLM, programKey(), name, v))
            return QStringLiteral("<missing>");
        return v.text;
    }

    // The live value of one setting as the rest of the tool reads it.
    static QString live(const Run& run, const QString& name) { return run.settings[declaration(name)]; }

private slots:
    // Runs before each test function and each of its data rows, so no test sees another's key
    // store. The registry folder is read only once TestEnv exists, so it comes from the test
    // environment.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_reg = std::make_unique<Registry>(AppPaths::fromEnvironment().registryFolder());
        m_appBoxes = std::make_unique<ScriptedMessageBoxes>();
        m_app = std::make_unique<AppRegistry>(*m_reg, *m_appBoxes);
    }
    // Resets in the reverse of the order init() built them in: the AppRegistry made over the
    // registry and boxes goes first, and the environment goes last.
    void cleanup()
    {
        m_app.reset();
        m_appBoxes.reset();
        m_reg.reset();
        m_env.reset();
    }

    // With an empty store, every default is written in the order of the load, and neither recorder
    // shows a box.
    void firstRunWritesTheDefaults()
    {
        Run run(*m_app);
        run.init();
        QVERIFY(run.boxes.shown.isEmpty());
        QVERIFY(m_appBoxes->shown.isEmpty());
        // All thirteen, in the order of the load.
        QCOMPARE(readAll(keyPath()), kKeyHead + "\"GrundGeb\"=\"0,00\"\n"
                                             "\"FreiVol\"=\"0\"\n"
                                             "\"PreisMB\"=\"0,0000\"\n"
                                             "\"BAKInt\"=\"10\"\n"
                                             "\"ReadIfInt\"=\"500\"\n"
                                             "\"AbTag\"=\"1.\"\n"
                                             "\"cbxZeit\"=\"7\"\n"
                                             "\"Titlebar\"=\"1\"\n"
                                             "\"TimeSync\"=\"0\"\n"
                                             "\"HideToTray\"=\"1\"\n"
                                             "\"Autostart\"=\"0\"\n"
                                             "\"Stacking\"=\"0\"\n"
                                             "\"AdapChoice\"=\"2\"\n"
                                             "\"AdapName\"=\"eth0\"\n");
        // The default texts of the six names in kTextBoxNames, paired with them by index.
        const QStringList texts = {QStringLiteral("0,00"), QStringLiteral("0"),   QStringLiteral("0,0000"),
                                   QStringLiteral("10"),   QStringLiteral("500"), QStringLiteral("1.")};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(live(run, kTextBoxNames[i]), texts[i]);
        QVERIFY(run.settings.isOn(Switch::Titlebar));
        QVERIFY(!run.settings.isOn(Switch::TimeSync));
        QVERIFY(run.settings.isOn(Switch::HideToTray));
        QVERIFY(!run.settings.isOn(Switch::Autostart));
        QCOMPARE(run.settings[Key::cbxZeit], QStringLiteral("7"));
        QCOMPARE(run.settings[Key::Stacking], QStringLiteral("0"));
        // A first start meters the first interface that is up and no loopback.
        QCOMPARE(run.settings[Key::AdapChoice], QStringLiteral("2"));
        // AdapName follows from the chosen row: choice 2 is the second row, eth0, because the
        // first row is skipped.
        QCOMPARE(run.settings[Key::AdapName], QStringLiteral("eth0"));
    }

    void storedValuesLoadAsTheyAre()
    {
        // Thirteen values, all of which pass their checks, and none of which is a default except
        // AdapChoice's 2.
        const QList<std::pair<QString, QString>> values = {
            {QStringLiteral("GrundGeb"), QStringLiteral("12,50")},
            {QStringLiteral("FreiVol"), QStringLiteral("1000")},
            {QStringLiteral("PreisMB"), QStringLiteral("0,050")},
            {QStringLiteral("BAKInt"), QStringLiteral("15")},
            {QStringLiteral("ReadIfInt"), QStringLiteral("1000")},
            {QStringLiteral("AbTag"), QStringLiteral("15.")},
            {QStringLiteral("cbxZeit"), QStringLiteral("3")},
            {QStringLiteral("Titlebar"), QStringLiteral("0")},
            {QStringLiteral("TimeSync"), QStringLiteral("1")},
            {QStringLiteral("HideToTray"), QStringLiteral("0")},
            {QStringLiteral("Autostart"), QStringLiteral("1")},
            {QStringLiteral("Stacking"), QStringLiteral("1")},
            {QStringLiteral("AdapChoice"), QStringLiteral("2")},
        };
        for (const auto& [name, text] : values)
            store(name, text);
        // A snapshot of the file before any start, to show afterwards what the starts added.
        const QByteArray before = readAll(keyPath());

        // Two starts: the second finds AdapName already present and leaves the file as the first
        // start did, so the single appended line proves that nothing is written twice.
        for (int start = 0; start < 2; ++start) {
            Run run(*m_app);
            run.init();
            QVERIFY(run.boxes.shown.isEmpty());
            QVERIFY(m_appBoxes->shown.isEmpty());
            for (const auto& [name, text] : values)
                QCOMPARE(live(run, name), text);
        }
        // Nothing present is written back; the chosen adapter's name is added once.
        QCOMPARE(readAll(keyPath()), before + "\"AdapName\"=\"eth0\"\n");
    }

    // One setting stored as `text` (a null text: not stored at all), the
    // others missing: what the tool holds afterwards and what the key keeps.
    void oneStoredValue_data()
    {
        // text is what is stored beforehand, loaded is the live value after the start, and keeps
        // is what the key holds afterwards.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("keeps");
        // A null QString means the value is not stored at all, while "" stores an empty text. The
        // rows rely on the difference.
        const QString none;
        // Missing and empty are handled alike: the default is loaded and written into the key.
        QTest::newRow("GrundGeb missing") << "GrundGeb" << none << "0,00"
                                          << "0,00";
        QTest::newRow("GrundGeb empty") << "GrundGeb"
                                        << ""
                                        << "0,00"
                                        << "0,00";
        QTest::newRow("BAKInt empty") << "BAKInt"
                                      << ""
                                      << "10"
                                      << "10";
        QTest::newRow("Autostart empty") << "Autostart"
                                         << ""
                                         << "0"
                                         << "0";
        // "15" passes for AbTag just as "15." does, and the bare form is kept as written.
        QTest::newRow("AbTag without point") << "AbTag"
                                             << "15"
                                             << "15"
                                             << "15";
        QTest::newRow("AbTag 31.") << "AbTag"
                                   << "31."
                                   << "31."
                                   << "31.";
        // A comma fraction is accepted for FreiVol and kept as written.
        QTest::newRow("FreiVol with comma") << "FreiVol"
                                            << "1,5"
                                            << "1,5"
                                            << "1,5";
        QTest::newRow("AdapChoice last") << "AdapChoice"
                                         << "3"
                                         << "3"
                                         << "3";
        // Texts that do not convert: the default, silently, and the key untouched.
        QTest::newRow("GrundGeb letters") << "GrundGeb"
                                          << "zwölf"
                                          << "0,00"
                                          << "zwölf";
        // The comma is the decimal separator, so "12.50" fails for GrundGeb even though it reads
        // as a number elsewhere.
        QTest::newRow("GrundGeb decimal point") << "GrundGeb"
                                                << "12.50"
                                                << "0,00"
                                                << "12.50";
        QTest::newRow("FreiVol letters") << "FreiVol"
                                         << "viel"
                                         << "0"
                                         << "viel";
        QTest::newRow("PreisMB with unit") << "PreisMB"
                                           << "0,05 €"
                                           << "0,0000"
                                           << "0,05 €";
        QTest::newRow("BAKInt decimal") << "BAKInt"
                                        << "2,5"
                                        << "10"
                                        << "2,5";
        QTest::newRow("ReadIfInt letters") << "ReadIfInt"
                                           << "schnell"
                                           << "500"
                                           << "schnell";
        // A number too large for int fails the same way that letters do.
        QTest::newRow("ReadIfInt beyond int") << "ReadIfInt"
                                              << "99999999999"
                                              << "500"
                                              << "99999999999";
        // 31. loads, while 0. and 32. both fall back to 1., which bounds the accepted day on
        // either side.
        QTest::newRow("AbTag 0.") << "AbTag"
                                  << "0."
                                  << "1."
                                  << "0.";
        QTest::newRow("AbTag 32.") << "AbTag"
                                   << "32."
                                   << "1."
                                   << "32.";
        QTest::newRow("AbTag no number") << "AbTag"
                                         << "erster"
                                         << "1."
                                         << "erster";
        QTest::newRow("cbxZeit letters") << "cbxZeit"
                                         << "alle"
                                         << "7"
                                         << "alle";
        // On/off settings take only "0" or "1". A 2, a word or a leading blank all fall back to
        // the default.
        QTest::newRow("Titlebar 2") << "Titlebar"
                                    << "2"
                                    << "1"
                                    << "2";
        QTest::newRow("TimeSync word") << "TimeSync"
                                       << "ja"
                                       << "0"
                                       << "ja";
        QTest::newRow("HideToTray blank") << "HideToTray"
                                          << " 0"
                                          << "1"
                                          << " 0";
        QTest::newRow("Autostart 2") << "Autostart"
                                     << "2"
                                     << "0"
                                     << "2";
        QTest::newRow("Stacking 2") << "Stacking"
                                    << "2"
                                    << "0"
                                    << "2";
    }
    // Each row stores at most one value. Every other value starts out missing and gets its default
    // during the same start.
    void oneStoredValue()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, loaded);
        QFETCH(QString, keeps);
        if (!text.isNull())
            store(name, text);
        Run run(*m_app);
        run.init();
        QVERIFY(run.boxes.shown.isEmpty());
        QVERIFY(m_appBoxes->shown.isEmpty());
        QCOMPARE(live(run, name), loaded);
        // A stored value that fails its check stays in the key exactly as it was. Only missing or
        // empty values are overwritten with the default.
        QCOMPARE(stored(name), keeps);
        // The load went on to the end.
        QCOMPARE(stored(QStringLiteral("AdapChoice")),
                 name == QLatin1String("AdapChoice") ? keeps : QStringLiteral("2"));
    }

    // The adapter table cannot be read, so the choice has nothing to check a stored AdapChoice
    // against.
    void noAdaptersListed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("adapChoice");
        QTest::addColumn<QString>("keeps");
        QTest::newRow("stored choice kept") << "2"
                                            << "2"
                                            << "2";
        // Even a choice with no matching row is loaded and kept unchanged when there is no table.
        QTest::newRow("unusable choice kept") << "9"
                                              << "9"
                                              << "9";
        // With neither a table nor a stored value, the live AdapChoice is empty and nothing is
        // written for it. The 2 written on a first start therefore comes from the adapter choice,
        // not from a default of the load.
        QTest::newRow("missing") << QString() << ""
                                 << "<missing>";
    }
    void noAdaptersListed()
    {
        QFETCH(QString, text);
        QFETCH(QString, adapChoice);
        QFETCH(QString, keeps);
        if (!text.isNull())
            store(QStringLiteral("AdapChoice"), text);
        Run run(*m_app);
        // Set before init(), so the read inside init() fails.
        run.source.fail = true;
        run.init();
        QCOMPARE(run.settings[Key::AdapChoice], adapChoice);
        QCOMPARE(stored(QStringLiteral("AdapChoice")), keeps);
        QVERIFY(run.boxes.shown.isEmpty());
        QVERIFY(m_appBoxes->shown.isEmpty());
    }

    // Two ways to make creating the key fail: a file in the way, or a registry folder mounted
    // read-only.
    void keyThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("mount");
        QTest::newRow("file where the key's folder must be") << false;
        QTest::newRow("read-only registry folder") << true;
    }
    void keyThatCannotBeWritten()
    {
        QFETCH(bool, mount);
        std::optional<ScopedMount> ro;
        if (mount) {
            // Skipped, not failed, where the test lacks root or mounting is refused.
            if (!TestEnv::isRoot())
                QSKIP("a bind mount needs root");
            // The folder must exist before it can be bind-mounted.
            QVERIFY(QDir().mkpath(m_reg->folder()));
            // Held in an optional declared at function scope, so the mount stays in place until
            // the test function ends.
            ro.emplace(ScopedMount::readOnlyBind(m_reg->folder()));
            if (!ro->ok())
                QSKIP("mounting is not permitted here");
        } else {
            // A regular file takes the place of a folder the key needs, so creating the key cannot
            // succeed.
            const QString blocker = m_reg->folder() + QStringLiteral("/HKEY_LOCAL_MACHINE/software");
            QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
            QFile f(blocker);
            // Opening it for writing creates the empty file.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        Run run(*m_app);
        run.init();
        // InitApp reports the failed key exactly once, through the Run's own recorder, with this
        // text, caption, icon and button.
        QCOMPARE(run.boxes.shown.size(), 1);
        QCOMPARE(run.boxes.shown[0].text, QStringLiteral("Error creating Registry-Key!"));
        QCOMPARE(run.boxes.shown[0].caption, QStringLiteral("Fehler"));
        QCOMPARE(run.boxes.shown[0].icon, MessageBoxes::Icon::Critical);
        QCOMPARE(run.boxes.shown[0].buttons, MessageBoxes::Buttons::Ok);
        // The defaults that could not be written are told once, not once each.
        QCOMPARE(m_appBoxes->shown.size(), 1);
        // The outer report has a space before the exclamation mark and a different caption, which
        // tells the two reporting paths apart.
        for (const auto& b : std::as_const(m_appBoxes->shown)) {
            QCOMPARE(b.text, QStringLiteral("Error creating Registry-Key !"));
            QCOMPARE(b.caption, QStringLiteral("ERROR !"));
            QCOMPARE(b.icon, MessageBoxes::Icon::Critical);
        }
        // The tool runs on the defaults in memory.
        QCOMPARE(live(run, QStringLiteral("GrundGeb")), QStringLiteral("0,00"));
        QCOMPARE(live(run, QStringLiteral("ReadIfInt")), QStringLiteral("500"));
        QCOMPARE(live(run, QStringLiteral("AbTag")), QStringLiteral("1."));
        QCOMPARE(live(run, QStringLiteral("Titlebar")), QStringLiteral("1"));
        QCOMPARE(live(run, QStringLiteral("AdapChoice")), QStringLiteral("2"));
        QCOMPARE(run.settings[Key::cbxZeit], QStringLiteral("7"));

        // Still failing at the save, and no write succeeded since: nothing new to tell.
        m_appBoxes->clear();
        // After the outer recorder is cleared, the save shows no box, and the key is still absent.
        SaveSettings(run.settings, *m_app);
        QVERIFY(m_appBoxes->shown.isEmpty());
        QVERIFY(!m_reg->RegKeyExists(HKLM, programKey()));
    }

    // The live values in the order of the save; the viewer's two are its own to write.
    void saveWritesTheLiveValuesInOrder()
    {
        // No init(): every value is set by hand, so the file holds only what SaveSettings writes.
        Run run(*m_app);
        const QStringList texts = {QStringLiteral("12,50"), QStringLiteral("1,5"), QStringLiteral("0,050"),
                                   QStringLiteral("60"),    QStringLiteral("100"), QStringLiteral("15")};
        for (int i = 0; i < 6; ++i)
            run.settings.set(settingOf(TextSetting(i)), texts[i]);
        run.settings.set(Key::cbxZeit, QStringLiteral("2"));
        run.settings.set(Key::Stacking, QStringLiteral("1"));
        run.settings.set(Key::Titlebar, QStringLiteral("0"));
        run.settings.set(Key::TimeSync, QStringLiteral("1"));
        run.settings.set(Key::HideToTray, QStringLiteral("0"));
        run.settings.set(Key::Autostart, QStringLiteral("1"));
        run.settings.set(Key::AdapChoice, QStringLiteral("2"));
        run.settings.set(Key::AdapName, QStringLiteral("eth0"));
        // The key is made before the save, so the check covers only what the save writes into it.
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));

        SaveSettings(run.settings, *m_app);
        QVERIFY(m_appBoxes->shown.isEmpty());
        // The save order differs from the load order: AdapChoice and AdapName follow the six
        // texts, then come the four switches. cbxZeit and Stacking are set but not written.
        QCOMPARE(readAll(keyPath()), kKeyHead + "\"GrundGeb\"=\"12,50\"\n"
                                             "\"FreiVol\"=\"1,5\"\n"
                                             "\"PreisMB\"=\"0,050\"\n"
                                             "\"BAKInt\"=\"60\"\n"
                                             "\"ReadIfInt\"=\"100\"\n"
                                             "\"AbTag\"=\"15\"\n"
                                             "\"AdapChoice\"=\"2\"\n"
                                             "\"AdapName\"=\"eth0\"\n"
                                             "\"Titlebar\"=\"0\"\n"
                                             "\"TimeSync\"=\"1\"\n"
                                             "\"HideToTray\"=\"0\"\n"
                                             "\"Autostart\"=\"1\"\n");
    }

    // The first run sits in its own block, so it is destroyed before the next start reads the
    // file.
    void savedSettingsLoadAgain()
    {
        {
            Run run(*m_app);
            run.init();
            run.settings.set(Key::PreisMB, QStringLiteral("0,090"));
            run.settings.set(Key::Titlebar, QStringLiteral("0"));
            // Choice 3 is the third row, so wlan0 is what the next start must find as AdapName.
            run.choice.pick(3);
            SaveSettings(run.settings, *m_app);
        }
        Run next(*m_app);
        next.init();
        QCOMPARE(live(next, QStringLiteral("PreisMB")), QStringLiteral("0,090"));
        QCOMPARE(live(next, QStringLiteral("Titlebar")), QStringLiteral("0"));
        QCOMPARE(live(next, QStringLiteral("AdapChoice")), QStringLiteral("3"));
        QCOMPARE(live(next, QStringLiteral("AdapName")), QStringLiteral("wlan0"));
        QVERIFY(m_appBoxes->shown.isEmpty());
    }

    // Each numeric form falls back when its text does not convert. From the rows: GrundGeb,
    // FreiVol, PreisMB and AdapChoice give 0, BAKInt gives 10, ReadIfInt gives 500, and AbTag
    // gives 1.
    void convertedForms_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("GrundGeb") << "GrundGeb"
                                  << "12,50" << 12.5;
        QTest::newRow("GrundGeb no number") << "GrundGeb"
                                            << "x" << 0.0;
        QTest::newRow("FreiVol whole") << "FreiVol"
                                       << "1000" << 1000.0;
        QTest::newRow("FreiVol with comma") << "FreiVol"
                                            << "1,5" << 1.5;
        QTest::newRow("FreiVol empty") << "FreiVol"
                                       << "" << 0.0;
        QTest::newRow("PreisMB") << "PreisMB"
                                 << "0,050" << 0.05;
        // A point is not the decimal separator, so "0.05" yields PreisMB's 0, not 0.05.
        QTest::newRow("PreisMB point") << "PreisMB"
                                       << "0.05" << 0.0;
        QTest::newRow("BAKInt") << "BAKInt"
                                << "15" << 15.0;
        QTest::newRow("BAKInt no number") << "BAKInt"
                                          << "" << 10.0;
        QTest::newRow("ReadIfInt") << "ReadIfInt"
                                   << "1000" << 1000.0;
        QTest::newRow("ReadIfInt beyond int") << "ReadIfInt"
                                              << "4294967296" << 500.0;
        QTest::newRow("AbTag ordinal") << "AbTag"
                                       << "15." << 15.0;
        // "15." and "15" both give 15, while "32." is outside the range and gives 1.
        QTest::newRow("AbTag bare") << "AbTag"
                                    << "15" << 15.0;
        QTest::newRow("AbTag 32.") << "AbTag"
                                   << "32." << 1.0;
        QTest::newRow("AdapChoice") << "AdapChoice"
                                    << "3" << 3.0;
        QTest::newRow("AdapChoice 0") << "AdapChoice"
                                      << "0" << 0.0;
        QTest::newRow("AdapChoice no number") << "AdapChoice"
                                              << "eth0" << 0.0;
    }
    void convertedForms()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(double, value);
        // No InitApp runs here, so the conversion alone decides each value.
        Settings s;
        // Every field named in the data rows must be a key of this map.
        const QMap<QString, std::function<double(const Settings&)>> forms = {
            {QStringLiteral("GrundGeb"), &Settings::grundGeb}, {QStringLiteral("FreiVol"), &Settings::freiVol},
            {QStringLiteral("PreisMB"), &Settings::preisMB},   {QStringLiteral("BAKInt"), &Settings::bakInt},
            {QStringLiteral("ReadIfInt"), &Settings::readIfInt}, {QStringLiteral("AbTag"), &Settings::abTag},
            {QStringLiteral("AdapChoice"), &Settings::adapChoice},
        };
        s.set(declaration(field), text);
        QCOMPARE(forms.value(field)(s), value);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
