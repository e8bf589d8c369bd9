#pragma once

// The thirteen settings of the design (and AdapName, the chosen adapter's
// name), the live home of every declared setting, the load at start-up and
// the save at exit. How to add a setting: settings/setting.h.

#include "settings/setting.h"

#include <QString>

#include <optional>
#include <vector>

class AppRegistry;
class MessageBoxes;

namespace Key {
extern const Setting GrundGeb;
extern const Setting FreiVol;
extern const Setting PreisMB;
extern const Setting BAKInt;
extern const Setting ReadIfInt;
extern const Setting AbTag;
extern const Setting cbxZeit;
extern const Setting AdapChoice;
// The chosen adapter's interface name; empty until a choice was made by name.
extern const Setting AdapName;
extern const Setting Titlebar;
extern const Setting TimeSync;
extern const Setting HideToTray;
extern const Setting Autostart;
extern const Setting Stacking;
} // namespace Key

// The Options window's six text fields and four check boxes, in its order.
enum class TextSetting { GrundGeb, FreiVol, PreisMB, BAKInt, ReadIfInt, AbTag };
enum class Switch { Titlebar, TimeSync, HideToTray, Autostart };
const Setting& settingOf(TextSetting field);
const Setting& settingOf(Switch box);
inline constexpr Switch kSwitches[] = {Switch::Titlebar, Switch::TimeSync, Switch::HideToTray, Switch::Autostart};

// The live value of every declared setting, as its stored text: one instance
// for the run, owned by the engine; windows show it and report changes to
// the engine, which sets it here. Starts at the defaults.
struct Settings
{
    Settings();

    const QString& operator[](const Setting& setting) const { return m_values[setting.id()]; }
    void set(const Setting& setting, const QString& text)
    {
        m_values[setting.id()] = text;
        m_parsed[setting.id()] = {};
    }
    bool isOn(const Setting& setting) const { return (*this)[setting] == QLatin1String("1"); }
    bool isOn(Switch box) const { return isOn(settingOf(box)); }
    // The value as a number; a text that does not convert gives the default's.
    int whole(const Setting& setting) const;
    double decimal(const Setting& setting) const;

    double grundGeb() const { return decimal(Key::GrundGeb); }
    double freiVol() const { return decimal(Key::FreiVol); }
    double preisMB() const { return decimal(Key::PreisMB); }
    int bakInt() const { return whole(Key::BAKInt); }
    int readIfInt() const { return whole(Key::ReadIfInt); }
    int abTag() const;
    // The position in AdapChoice; 0 when it names none.
    int adapChoice() const;

private:
    // The text as a whole number, parsed at its first use after a change.
    const std::optional<int>& parsedWhole(const Setting& setting) const;

    std::vector<QString> m_values;
    // The tariff and the adapter's position are read at every tick: each
    // text is parsed once.
    struct Parsed
    {
        std::optional<double> decimal;
        std::optional<std::optional<int>> whole;
    };
    mutable std::vector<Parsed> m_parsed;
};

// What the engine does when the user changes a setting in the Options
// window, which holds no setting of its own.
class OptionsReactions
{
public:
    virtual ~OptionsReactions() = default;
    virtual void switchClicked(Switch which, bool checked) = 0;
    // The user picked list entry `index` (0-based) of the list as shown.
    virtual void adapterPicked(int index) = 0;
    // The user left a text field and its check accepted `text` (in its
    // rewritten form): the live value takes it, with its immediate effect.
    virtual void textAccepted(TextSetting which, const QString& text) = 0;
    // A spinner stepped an interval field to `value`: the timer follows at
    // once, the live value only when the field is left.
    virtual void intervalSpun(TextSetting which, int value) = 0;
};

// Loads every declared setting into `settings`. A missing value gets its
// default written; one that fails its check falls back to the default in
// memory only. The switches' click reactions are the caller's to run. The
// adapter is chosen afterwards from the AdapChoice and AdapName read here.
void InitApp(Settings& settings, AppRegistry& app, MessageBoxes& boxes);
// Writes the live value of every declared setting saved at exit.
void SaveSettings(const Settings& settings, AppRegistry& app);
// Writes the live value of `setting` at once: a change the user made is in
// the key file from then on (one atomic replacement), for a crash and for a
// `--check` run beside the program; the save at exit writes it again.
void SaveSetting(const Settings& settings, const Setting& setting, AppRegistry& app);
