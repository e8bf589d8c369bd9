#include "settings/settings.h"

#include "common/messageboxes.h"
#include "common/textforms.h"
#include "settings/registry.h"

#include <limits>
#include <optional>

namespace {

const QString kDefGrundGeb = QStringLiteral("0,00");
const QString kDefFreiVol = QStringLiteral("0");
const QString kDefPreisMB = QStringLiteral("0,0000");
const QString kDefBAKInt = QStringLiteral("10");
const QString kDefReadIfInt = QStringLiteral("500");
const QString kDefAbTag = QStringLiteral("1.");
const QString kDefCbxZeit = QStringLiteral("7");
const QString kDefStacking = QStringLiteral("0");

std::optional<int> toInt(const QString& text)
{
    const auto n = TextForms::parseInteger(text);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<int> toBillingDay(const QString& text)
{
    const auto day = TextForms::parseBillingDay(text);
    if (!day || *day < 1 || *day > 31)
        return std::nullopt;
    return day;
}

bool isDecimal(const QString& text)
{
    return TextForms::parseDecimal(text).has_value();
}

bool isWhole(const QString& text)
{
    return toInt(text).has_value();
}

bool isBillingDay(const QString& text)
{
    return toBillingDay(text).has_value();
}

bool isSwitch(const QString& text)
{
    return text == QLatin1String("0") || text == QLatin1String("1");
}

struct TextBoxSetting
{
    QString name;
    TextSetting box;
    QString Settings::*field;
    QString def;
    bool (*valid)(const QString&);
};

struct SwitchSetting
{
    QString name;
    Switch box;
    bool def;
};

// The free volume counts as a decimal number: the Options window lets a comma
// through into it and saves the text as typed.
const TextBoxSetting kTextBoxes[] = {
    {QStringLiteral("GrundGeb"), TextSetting::GrundGeb, &Settings::GrundGeb, kDefGrundGeb, isDecimal},
    {QStringLiteral("FreiVol"), TextSetting::FreiVol, &Settings::FreiVol, kDefFreiVol, isDecimal},
    {QStringLiteral("PreisMB"), TextSetting::PreisMB, &Settings::PreisMB, kDefPreisMB, isDecimal},
    {QStringLiteral("BAKInt"), TextSetting::BAKInt, &Settings::BAKInt, kDefBAKInt, isWhole},
    {QStringLiteral("ReadIfInt"), TextSetting::ReadIfInt, &Settings::ReadIfInt, kDefReadIfInt, isWhole},
    {QStringLiteral("AbTag"), TextSetting::AbTag, &Settings::AbTag, kDefAbTag, isBillingDay},
};

const SwitchSetting kSwitches[] = {
    {QStringLiteral("Titlebar"), Switch::Titlebar, true},
    {QStringLiteral("TimeSync"), Switch::TimeSync, false},
    {QStringLiteral("HideToTray"), Switch::HideToTray, true},
    {QStringLiteral("Autostart"), Switch::Autostart, false},
};

// The stored text, or nothing when the value is missing, unreadable or empty.
std::optional<QString> readStored(const Registry& registry, const QString& name)
{
    RegValue value;
    if (!registry.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, value))
        return std::nullopt;
    QString text;
    if (value.kind == RegValue::Kind::Text)
        text = value.text;
    else if (value.kind == RegValue::Kind::Int32 || value.kind == RegValue::Kind::Int16)
        text = QString::number(value.number);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A missing value gets its default written; one that does not convert falls
// back to the default in memory only, so the load never stops half-way.
QString loadText(AppRegistry& app, const QString& name, const QString& def, bool (*valid)(const QString&))
{
    const auto stored = readStored(app.registry(), name);
    if (!stored) {
        app.SaveAppValue(name, def);
        return def;
    }
    return valid(*stored) ? *stored : def;
}

} // namespace

double Settings::grundGeb() const
{
    return TextForms::parseDecimal(GrundGeb).value_or(0.0);
}

double Settings::freiVol() const
{
    return TextForms::parseDecimal(FreiVol).value_or(0.0);
}

double Settings::preisMB() const
{
    return TextForms::parseDecimal(PreisMB).value_or(0.0);
}

int Settings::bakInt() const
{
    return toInt(BAKInt).value_or(10);
}

int Settings::readIfInt() const
{
    return toInt(ReadIfInt).value_or(500);
}

int Settings::abTag() const
{
    return toBillingDay(AbTag).value_or(1);
}

int Settings::adapChoice() const
{
    const auto n = toInt(AdapChoice);
    return n && *n >= 1 ? *n : 0;
}

void InitApp(Settings& settings, OptionsControls& options, AppRegistry& app, MessageBoxes& boxes)
{
    Registry& registry = app.registry();
    if (!registry.RegKeyExists(RegRoot::HKEY_LOCAL_MACHINE, programKey()) &&
        !registry.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()))
        boxes.show(QStringLiteral("Error creating Registry-Key!"), QStringLiteral("Fehler"),
                   MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok);

    for (const TextBoxSetting& s : kTextBoxes) {
        const QString text = loadText(app, s.name, s.def, s.valid);
        settings.*s.field = text;
        options.setText(s.box, text);
    }

    settings.cbxZeit = loadText(app, QStringLiteral("cbxZeit"), kDefCbxZeit, isWhole);

    // Setting a box runs its click reaction when the state changes.
    for (const SwitchSetting& s : kSwitches) {
        const QString text =
            loadText(app, s.name, s.def ? QStringLiteral("1") : QStringLiteral("0"), isSwitch);
        options.setChecked(s.box, text == QLatin1String("1"));
    }

    settings.Stacking = loadText(app, QStringLiteral("Stacking"), kDefStacking, isSwitch);

    // Read only: the adapter they name is looked for in the table afterwards.
    settings.AdapChoice = readStored(registry, QStringLiteral("AdapChoice")).value_or(QString());
    settings.AdapName = readStored(registry, QStringLiteral("AdapName")).value_or(QString());
}

void SaveSettings(const Settings& settings, const OptionsControls& options, AppRegistry& app)
{
    for (const TextBoxSetting& s : kTextBoxes)
        app.SaveAppValue(s.name, options.text(s.box));
    app.SaveAppValue(QStringLiteral("AdapChoice"), settings.AdapChoice);
    app.SaveAppValue(QStringLiteral("AdapName"), settings.AdapName);
    for (const SwitchSetting& s : kSwitches)
        app.SaveAppValue(s.name, options.isChecked(s.box) ? QStringLiteral("1") : QStringLiteral("0"));
}
