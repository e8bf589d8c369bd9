#include "settings/settings.h"

#include "common/messageboxes.h"
#include "common/textforms.h"
#include "settings/registry.h"

#include <optional>

// In the order the load and the save handle them. The free volume counts as a decimal
// number: the Options window lets a comma through into it and saves the text
// as typed.
const Setting Key::GrundGeb{QStringLiteral("GrundGeb"), QStringLiteral("0,00"), SettingCheck::decimal};
const Setting Key::FreiVol{QStringLiteral("FreiVol"), QStringLiteral("0"), SettingCheck::decimal};
const Setting Key::PreisMB{QStringLiteral("PreisMB"), QStringLiteral("0,0000"), SettingCheck::decimal};
const Setting Key::BAKInt{QStringLiteral("BAKInt"), QStringLiteral("10"), SettingCheck::whole};
const Setting Key::ReadIfInt{QStringLiteral("ReadIfInt"), QStringLiteral("500"), SettingCheck::whole};
const Setting Key::AbTag{QStringLiteral("AbTag"), QStringLiteral("1."), SettingCheck::billingDay};
// The viewer writes its two when it closes.
const Setting Key::cbxZeit{QStringLiteral("cbxZeit"), QStringLiteral("7"), SettingCheck::whole, Setting::OwnSave};
// Read by the load, chosen against the interface table afterwards
// (AdapterChoice), which writes them; the save at exit writes them before the switches.
const Setting Key::AdapChoice{QStringLiteral("AdapChoice"), QString(), SettingCheck::any, Setting::NoDefault};
const Setting Key::AdapName{QStringLiteral("AdapName"), QString(), SettingCheck::any, Setting::NoDefault};
const Setting Key::Titlebar{QStringLiteral("Titlebar"), QStringLiteral("1"), SettingCheck::onOff};
const Setting Key::TimeSync{QStringLiteral("TimeSync"), QStringLiteral("0"), SettingCheck::onOff};
const Setting Key::HideToTray{QStringLiteral("HideToTray"), QStringLiteral("1"), SettingCheck::onOff};
const Setting Key::Autostart{QStringLiteral("Autostart"), QStringLiteral("0"), SettingCheck::onOff};
const Setting Key::Stacking{QStringLiteral("Stacking"), QStringLiteral("0"), SettingCheck::onOff, Setting::OwnSave};

namespace {

// The stored text, or nothing when the value is missing, unreadable or
// empty (an empty one counts where the setting keeps it).
std::optional<QString> readStored(const Registry& registry, const Setting& setting)
{
    const QString& name = setting.name();
    RegValue value;
    if (!registry.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, value))
        return std::nullopt;
    QString text;
    if (value.kind == RegValue::Kind::Text)
        text = value.text;
    else if (value.kind == RegValue::Kind::Int32 || value.kind == RegValue::Kind::Int16)
        text = QString::number(value.number);
    if (text.isEmpty() && !setting.keepsEmpty())
        return std::nullopt;
    return text;
}

std::optional<int> toInt(const QString& text)
{
    if (!SettingCheck::whole(text))
        return std::nullopt;
    return int(*TextForms::parseInteger(text));
}

} // namespace

const Setting& settingOf(TextSetting field)
{
    static const Setting* const fields[] = {&Key::GrundGeb, &Key::FreiVol,   &Key::PreisMB,
                                            &Key::BAKInt,   &Key::ReadIfInt, &Key::AbTag};
    return *fields[static_cast<size_t>(field)];
}

const Setting& settingOf(Switch box)
{
    static const Setting* const boxes[] = {&Key::Titlebar, &Key::TimeSync, &Key::HideToTray, &Key::Autostart};
    return *boxes[static_cast<size_t>(box)];
}

Settings::Settings()
{
    for (const Setting* s : Setting::declared())
        m_values.push_back(s->defaultText());
    m_parsed.resize(m_values.size());
}

const std::optional<int>& Settings::parsedWhole(const Setting& setting) const
{
    std::optional<std::optional<int>>& cached = m_parsed[setting.id()].whole;
    if (!cached)
        cached = toInt((*this)[setting]);
    return *cached;
}

int Settings::whole(const Setting& setting) const
{
    return parsedWhole(setting).value_or(toInt(setting.defaultText()).value_or(0));
}

double Settings::decimal(const Setting& setting) const
{
    std::optional<double>& cached = m_parsed[setting.id()].decimal;
    if (!cached)
        cached = TextForms::parseDecimal((*this)[setting])
                     .value_or(TextForms::parseDecimal(setting.defaultText()).value_or(0.0));
    return *cached;
}

int Settings::abTag() const
{
    const auto day = [](const QString& text) -> std::optional<int> {
        if (!SettingCheck::billingDay(text))
            return std::nullopt;
        return TextForms::parseBillingDay(text);
    };
    return day((*this)[Key::AbTag]).value_or(day(Key::AbTag.defaultText()).value_or(1));
}

int Settings::adapChoice() const
{
    const std::optional<int>& n = parsedWhole(Key::AdapChoice);
    return n && *n >= 1 ? *n : 0;
}

void InitApp(Settings& settings, AppRegistry& app, MessageBoxes& boxes)
{
    Registry& registry = app.registry();
    if (!registry.RegKeyExists(RegRoot::HKEY_LOCAL_MACHINE, programKey()) &&
        !registry.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString()))
        boxes.show(QStringLiteral("Error creating Registry-Key!"), QStringLiteral("Fehler"),
                   MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok);

    // A value that does not pass its check falls back to the default in
    // memory only, so the load never stops half-way.
    for (const Setting* s : Setting::declared()) {
        const auto stored = readStored(registry, *s);
        if (!stored) {
            if (s->writesDefault())
                app.SaveAppValue(s->name(), s->defaultText());
            settings.set(*s, s->defaultText());
        } else {
            settings.set(*s, s->accepts(*stored) ? *stored : s->defaultText());
        }
    }
}

void SaveSettings(const Settings& settings, AppRegistry& app)
{
    for (const Setting* s : Setting::declared()) {
        if (s->savedAtExit())
            app.SaveAppValue(s->name(), settings[*s]);
    }
}

void SaveSetting(const Settings& settings, const Setting& setting, AppRegistry& app)
{
    app.SaveAppValue(setting.name(), settings[setting]);
}
