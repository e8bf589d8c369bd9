#include "common/paths.h"
#include "metering/adapterchoice.h"
#include "metering/iftable.h"
#include "support/mounts.h"
#include "settings/memoryoptions.h"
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

#include <optional>

#include <functional>

#include <memory>

namespace {

constexpr auto HKLM = RegRoot::HKEY_LOCAL_MACHINE;

const QByteArray kHead =
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Larimoor\\Pegelwart]\n";

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the click reactions the live controls run; a pick sets the
// choice as the engine does.
struct RecordedReactions final : OptionsReactions
{
    QMap<int, QList<bool>> clicks;
    QList<int> picks;
    Settings* settings = nullptr;
    void switchClicked(Switch which, bool checked) override { clicks[int(which)].append(checked); }
    void adapterPicked(int index) override
    {
        picks.append(index);
        if (settings) {
            settings->AdapChoice = QString::number(index + 1);
            settings->AdapName.clear();
        }
    }
};

// One run of the tool: a fresh set of live copies over the same key store.
struct Run
{
    explicit Run(AppRegistry& registry) : app(registry)
    {
        options.setReactions(&recorded);
        recorded.settings = &settings;
        IfRowData row;
        for (const char* name : {"lo", "eth0", "wlan0"}) {
            ++row.index;
            row.description = QString::fromLatin1(name);
            row.type = row.index == 1 ? 24 : 6;  // lo is the loopback
            source.rows.push_back(row);
        }
    }
    // As the start-up does it: the list first, then the settings, then the adapter.
    void init()
    {
        IfTable table;
        if (!ReadIfTable(source, table))
            table = IfTable{};
        FillAdapterList(table, options);
        InitApp(settings, options, app, boxes);
        ChooseAdapter(table, std::nullopt, settings, options, app);
    }

    AppRegistry& app;
    Settings settings;
    MemoryOptions options;
    RecordedReactions recorded;
    QMap<int, QList<bool>>& reactions = recorded.clicks;
    ScriptedIfTableSource source;
    ScriptedMessageBoxes boxes;
};

const QStringList kTextBoxNames = {QStringLiteral("GrundGeb"),  QStringLiteral("FreiVol"),
                                   QStringLiteral("PreisMB"),   QStringLiteral("BAKInt"),
                                   QStringLiteral("ReadIfInt"), QStringLiteral("AbTag")};
const QStringList kSwitchNames = {QStringLiteral("Titlebar"), QStringLiteral("TimeSync"),
                                  QStringLiteral("HideToTray"), QStringLiteral("Autostart")};
QString Settings::*const kTextFields[] = {&Settings::GrundGeb, &Settings::FreiVol,   &Settings::PreisMB,
                                          &Settings::BAKInt,   &Settings::ReadIfInt, &Settings::AbTag};

} // namespace

class TstSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Registry> m_reg;
    std::unique_ptr<ScriptedMessageBoxes> m_appBoxes;
    std::unique_ptr<AppRegistry> m_app;

    QString keyPath() const { return m_reg->keyFile(HKLM, programKey()); }

    void store(const QString& name, const QString& text)
    {
        m_reg->CreateRegKey(HKLM, programKey(), QString());
        QVERIFY(m_reg->WriteRegValue(HKLM, programKey(), name, RegValue::fromText(text)));
    }
    QString stored(const QString& name) const
    {
        RegValue v;
        if (!m_reg->ReadRegValue(HKLM, programKey(), name, v))
            return QStringLiteral("<missing>");
        return v.text;
    }

    // The live copy of one setting as the rest of the tool reads it.
    static QString live(const Run& run, const QString& name)
    {
        if (const int i = int(kTextBoxNames.indexOf(name)); i >= 0) {
            const QString box = run.options.text(TextSetting(i));
            if (run.settings.*kTextFields[i] != box)
                return QStringLiteral("<field %1, box %2>").arg(run.settings.*kTextFields[i], box);
            return box;
        }
        if (const int i = int(kSwitchNames.indexOf(name)); i >= 0)
            return run.options.isChecked(Switch(i)) ? QStringLiteral("1") : QStringLiteral("0");
        if (name == QLatin1String("cbxZeit"))
            return run.settings.cbxZeit;
        if (name == QLatin1String("Stacking"))
            return run.settings.Stacking;
        if (name == QLatin1String("AdapChoice")) {
            if (run.options.adapterIndex() + 1 != run.settings.AdapChoice.toInt())
                return QStringLiteral("<choice %1, index %2>")
                    .arg(run.settings.AdapChoice)
                    .arg(run.options.adapterIndex());
            return run.settings.AdapChoice;
        }
        return QStringLiteral("<unknown>");
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_reg = std::make_unique<Registry>(AppPaths::fromEnvironment().registryFolder());
        m_appBoxes = std::make_unique<ScriptedMessageBoxes>();
        m_app = std::make_unique<AppRegistry>(*m_reg, *m_appBoxes);
    }
    void cleanup()
    {
        m_app.reset();
        m_appBoxes.reset();
        m_reg.reset();
        m_env.reset();
    }

    void firstRunWritesTheDefaults()
    {
        Run run(*m_app);
        run.init();
        QVERIFY(run.boxes.shown.isEmpty());
        QVERIFY(m_appBoxes->shown.isEmpty());
        // All thirteen, in the order of the load.
        QCOMPARE(readAll(keyPath()), kHead + "\"GrundGeb\"=\"0,00\"\n"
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
        const QStringList texts = {QStringLiteral("0,00"), QStringLiteral("0"),   QStringLiteral("0,0000"),
                                   QStringLiteral("10"),   QStringLiteral("500"), QStringLiteral("1.")};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(live(run, kTextBoxNames[i]), texts[i]);
        QVERIFY(run.options.isChecked(Switch::Titlebar));
        QVERIFY(!run.options.isChecked(Switch::TimeSync));
        QVERIFY(run.options.isChecked(Switch::HideToTray));
        QVERIFY(!run.options.isChecked(Switch::Autostart));
        QCOMPARE(run.settings.cbxZeit, QStringLiteral("7"));
        QCOMPARE(run.settings.Stacking, QStringLiteral("0"));
        QCOMPARE(run.options.adapters(),
                 (QStringList{QStringLiteral("lo"), QStringLiteral("eth0"), QStringLiteral("wlan0")}));
        // A first start meters the first interface that is up and no loopback.
        QCOMPARE(run.options.adapterIndex(), 1);
        QCOMPARE(run.settings.AdapChoice, QStringLiteral("2"));
        // Only the boxes that changed state reacted.
        QCOMPARE(run.reactions.value(int(Switch::Titlebar)), QList<bool>{true});
        QCOMPARE(run.reactions.value(int(Switch::HideToTray)), QList<bool>{true});
        QVERIFY(!run.reactions.contains(int(Switch::TimeSync)));
        QVERIFY(!run.reactions.contains(int(Switch::Autostart)));
    }

    void storedValuesLoadAsTheyAre()
    {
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
        const QByteArray before = readAll(keyPath());

        // A ticked Autostart reacts at every start, since every start begins unticked.
        for (int start = 0; start < 2; ++start) {
            Run run(*m_app);
            run.init();
            QVERIFY(run.boxes.shown.isEmpty());
            QVERIFY(m_appBoxes->shown.isEmpty());
            for (const auto& [name, text] : values)
                QCOMPARE(live(run, name), text);
            QCOMPARE(run.options.adapterIndex(), 1);
            QCOMPARE(run.reactions.value(int(Switch::Autostart)), QList<bool>{true});
            QCOMPARE(run.reactions.value(int(Switch::TimeSync)), QList<bool>{true});
            QVERIFY(!run.reactions.contains(int(Switch::Titlebar)));
            QVERIFY(!run.reactions.contains(int(Switch::HideToTray)));
        }
        // Nothing present is written back; the chosen adapter's name is added once.
        QCOMPARE(readAll(keyPath()), before + "\"AdapName\"=\"eth0\"\n");
    }

    // One setting stored as `text` (a null text: not stored at all), the
    // others missing: what the tool holds afterwards and what the key keeps.
    void oneStoredValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("keeps");
        const QString none;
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
        QTest::newRow("AbTag without point") << "AbTag"
                                             << "15"
                                             << "15"
                                             << "15";
        QTest::newRow("AbTag 31.") << "AbTag"
                                   << "31."
                                   << "31."
                                   << "31.";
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
        QTest::newRow("ReadIfInt beyond int") << "ReadIfInt"
                                              << "99999999999"
                                              << "500"
                                              << "99999999999";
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
        QCOMPARE(stored(name), keeps);
        // The load went on to the end.
        QCOMPARE(stored(QStringLiteral("AdapChoice")),
                 name == QLatin1String("AdapChoice") ? keeps : QStringLiteral("2"));
    }

    void noAdaptersListed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("adapChoice");
        QTest::addColumn<QString>("keeps");
        QTest::newRow("stored choice kept") << "2"
                                            << "2"
                                            << "2";
        QTest::newRow("unusable choice kept") << "9"
                                              << "9"
                                              << "9";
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
        run.source.fail = true;
        run.init();
        QCOMPARE(run.options.adapterCount(), 0);
        QCOMPARE(run.options.adapterIndex(), -1);
        QCOMPARE(run.settings.AdapChoice, adapChoice);
        QCOMPARE(stored(QStringLiteral("AdapChoice")), keeps);
        QVERIFY(run.boxes.shown.isEmpty());
        QVERIFY(m_appBoxes->shown.isEmpty());
    }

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
            if (!TestEnv::isRoot())
                QSKIP("a bind mount needs root");
            QVERIFY(QDir().mkpath(m_reg->folder()));
            ro.emplace(ScopedMount::readOnlyBind(m_reg->folder()));
            if (!ro->ok())
                QSKIP("mounting is not permitted here");
        } else {
            const QString blocker = m_reg->folder() + QStringLiteral("/HKEY_LOCAL_MACHINE/software");
            QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        Run run(*m_app);
        run.init();
        QCOMPARE(run.boxes.shown.size(), 1);
        QCOMPARE(run.boxes.shown[0].text, QStringLiteral("Error creating Registry-Key!"));
        QCOMPARE(run.boxes.shown[0].caption, QStringLiteral("Fehler"));
        QCOMPARE(run.boxes.shown[0].icon, MessageBoxes::Icon::Critical);
        QCOMPARE(run.boxes.shown[0].buttons, MessageBoxes::Buttons::Ok);
        // The defaults that could not be written are told once, not once each.
        QCOMPARE(m_appBoxes->shown.size(), 1);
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
        QCOMPARE(run.settings.cbxZeit, QStringLiteral("7"));

        // Still failing at the save, and no write succeeded since: nothing new to tell.
        m_appBoxes->clear();
        SaveSettings(run.settings, run.options, *m_app);
        QVERIFY(m_appBoxes->shown.isEmpty());
        QVERIFY(!m_reg->RegKeyExists(HKLM, programKey()));
    }

    void saveWritesTheControlsInOrder()
    {
        Run run(*m_app);
        run.settings.GrundGeb = QStringLiteral("99,99"); // fields lag behind the boxes
        run.settings.AbTag = QStringLiteral("3.");
        run.settings.cbxZeit = QStringLiteral("2");
        run.settings.Stacking = QStringLiteral("1");
        const QStringList texts = {QStringLiteral("12,50"), QStringLiteral("1,5"), QStringLiteral("0,050"),
                                   QStringLiteral("60"),    QStringLiteral("100"), QStringLiteral("15")};
        for (int i = 0; i < 6; ++i)
            run.options.setText(TextSetting(i), texts[i]);
        run.options.setChecked(Switch::TimeSync, true);
        run.options.setChecked(Switch::Autostart, true);
        run.options.addAdapter(QStringLiteral("lo"));
        run.options.addAdapter(QStringLiteral("eth0"));
        run.options.pickAdapter(1);
        QVERIFY(m_reg->CreateRegKey(HKLM, programKey(), QString()));

        SaveSettings(run.settings, run.options, *m_app);
        QVERIFY(m_appBoxes->shown.isEmpty());
        QCOMPARE(readAll(keyPath()), kHead + "\"GrundGeb\"=\"12,50\"\n"
                                             "\"FreiVol\"=\"1,5\"\n"
                                             "\"PreisMB\"=\"0,050\"\n"
                                             "\"BAKInt\"=\"60\"\n"
                                             "\"ReadIfInt\"=\"100\"\n"
                                             "\"AbTag\"=\"15\"\n"
                                             "\"AdapChoice\"=\"2\"\n"
                                             "\"AdapName\"=\"\"\n"
                                             "\"Titlebar\"=\"0\"\n"
                                             "\"TimeSync\"=\"1\"\n"
                                             "\"HideToTray\"=\"0\"\n"
                                             "\"Autostart\"=\"1\"\n");
    }

    void savedSettingsLoadAgain()
    {
        {
            Run run(*m_app);
            run.init();
            run.options.setText(TextSetting::PreisMB, QStringLiteral("0,090"));
            run.options.setChecked(Switch::Titlebar, false);
            run.options.pickAdapter(2);
            SaveSettings(run.settings, run.options, *m_app);
        }
        Run next(*m_app);
        next.init();
        QCOMPARE(live(next, QStringLiteral("PreisMB")), QStringLiteral("0,090"));
        QCOMPARE(live(next, QStringLiteral("Titlebar")), QStringLiteral("0"));
        QCOMPARE(live(next, QStringLiteral("AdapChoice")), QStringLiteral("3"));
        QVERIFY(m_appBoxes->shown.isEmpty());
    }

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
        Settings s;
        const QMap<QString, std::pair<QString Settings::*, std::function<double(const Settings&)>>> forms = {
            {QStringLiteral("GrundGeb"), {&Settings::GrundGeb, &Settings::grundGeb}},
            {QStringLiteral("FreiVol"), {&Settings::FreiVol, &Settings::freiVol}},
            {QStringLiteral("PreisMB"), {&Settings::PreisMB, &Settings::preisMB}},
            {QStringLiteral("BAKInt"), {&Settings::BAKInt, &Settings::bakInt}},
            {QStringLiteral("ReadIfInt"), {&Settings::ReadIfInt, &Settings::readIfInt}},
            {QStringLiteral("AbTag"), {&Settings::AbTag, &Settings::abTag}},
            {QStringLiteral("AdapChoice"), {&Settings::AdapChoice, &Settings::adapChoice}},
        };
        const auto [member, convert] = forms.value(field);
        s.*member = text;
        QCOMPARE(convert(s), value);
    }

    void memoryOptions()
    {
        MemoryOptions o;
        RecordedReactions r;
        o.setReactions(&r);
        o.setChecked(Switch::Autostart, false); // already unticked: no click
        o.setChecked(Switch::Autostart, true);
        o.setChecked(Switch::Autostart, true);
        o.setChecked(Switch::Autostart, false);
        QCOMPARE(r.clicks.value(int(Switch::Autostart)), (QList<bool>{true, false}));

        o.addAdapter(QStringLiteral("lo"));
        o.addAdapter(QStringLiteral("eth0"));
        o.addAdapter(QStringLiteral("wlan0"));
        QCOMPARE(o.adapterIndex(), -1);
        o.setAdapterIndex(2); // the program's own selection runs no reaction
        QCOMPARE(o.adapterIndex(), 2);
        QVERIFY(r.picks.isEmpty());
        o.pickAdapter(0);
        o.pickAdapter(3); // past the list: nothing selected, nothing picked
        QCOMPARE(o.adapterIndex(), -1);
        QCOMPARE(r.picks, QList<int>{0});
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
