// A setting declared away from settings/, as a feature declares its own: the
// live settings load it with its default and save it at exit, with no list
// naming it anywhere else.

#include "common/paths.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/scriptedmessageboxes.h"
#include "support/testenv.h"

#include <QTest>

namespace Key {
const Setting Probe{QStringLiteral("Probe"), QStringLiteral("80"), SettingCheck::whole};
const Setting ProbeOwn{QStringLiteral("ProbeOwn"), QStringLiteral("1"), SettingCheck::onOff, Setting::OwnSave};
const Setting ProbeEmpty{QStringLiteral("ProbeEmpty"), QStringLiteral("80;90"), SettingCheck::any, Setting::KeepsEmpty};
} // namespace Key

class TstSettingDecl : public QObject
{
    Q_OBJECT

    static QString stored(const QString& name)
    {
        Registry reg(AppPaths::fromEnvironment().registryFolder());
        RegValue v;
        return reg.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, v) ? v.text
                                                                                   : QStringLiteral("<missing>");
    }

private slots:
    void loadedAndSavedLikeTheDesignsOwn_data()
    {
        QTest::addColumn<QString>("before");  // null: not stored
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("keptByTheLoad");
        QTest::newRow("missing: default written") << QString() << "80" << "80";
        QTest::newRow("empty: default written") << "" << "80"
                                                << "80";
        QTest::newRow("stored") << "50" << "50"
                                << "50";
        QTest::newRow("fails its check: default in memory only") << "viel" << "80"
                                                                  << "viel";
    }
    void loadedAndSavedLikeTheDesignsOwn()
    {
        QFETCH(QString, before);
        QFETCH(QString, loaded);
        QFETCH(QString, keptByTheLoad);
        TestEnv env;
        Registry reg(AppPaths::fromEnvironment().registryFolder());
        QVERIFY(reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
        if (!before.isNull())
            QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("Probe"),
                                      RegValue::fromText(before)));
        ScriptedMessageBoxes boxes;
        AppRegistry app(reg, boxes);
        Settings settings;
        QCOMPARE(settings[Key::Probe], QStringLiteral("80"));  // the default before the load
        InitApp(settings, app, boxes);
        QCOMPARE(settings[Key::Probe], loaded);
        QCOMPARE(settings.whole(Key::Probe), loaded.toInt());
        QCOMPARE(stored(QStringLiteral("Probe")), keptByTheLoad);
        QCOMPARE(stored(QStringLiteral("ProbeOwn")), QStringLiteral("1"));
        QCOMPARE(stored(QStringLiteral("GrundGeb")), QStringLiteral("0,00"));

        // The save at exit writes the live value; one saved by its owner is left alone.
        settings.set(Key::Probe, QStringLiteral("95"));
        settings.set(Key::ProbeOwn, QStringLiteral("0"));
        SaveSettings(settings, app);
        QCOMPARE(stored(QStringLiteral("Probe")), QStringLiteral("95"));
        QCOMPARE(stored(QStringLiteral("ProbeOwn")), QStringLiteral("1"));
        QVERIFY(boxes.shown.isEmpty());
    }

    // Where an empty text is a value (no thresholds), the load keeps it; missing still gets the default.
    void emptyKeptWhereItIsAValue()
    {
        TestEnv env;
        Registry reg(AppPaths::fromEnvironment().registryFolder());
        QVERIFY(reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()));
        ScriptedMessageBoxes boxes;
        AppRegistry app(reg, boxes);
        Settings settings;
        InitApp(settings, app, boxes);
        QCOMPARE(stored(QStringLiteral("ProbeEmpty")), QStringLiteral("80;90"));
        QVERIFY(reg.WriteRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QStringLiteral("ProbeEmpty"),
                                  RegValue::fromText(QString())));
        InitApp(settings, app, boxes);
        QCOMPARE(settings[Key::ProbeEmpty], QString());
        QCOMPARE(stored(QStringLiteral("ProbeEmpty")), QString());
    }
};

QTEST_GUILESS_MAIN(TstSettingDecl)
#include "tst_settingdecl.moc"
