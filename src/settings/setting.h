#pragma once

// One setting of the program key, declared once: its stored name, its
// default and its check. Every declaration joins the list that the live
// settings (Settings, owned by the engine) load at start-up and save at exit,
// whichever folder declares it, so no list elsewhere names it.
//
// Adding a setting touches three places:
//   1. Its declaration, in the folder of the code that uses it:
//          // forecast/alerts.h
//          namespace Key { extern const Setting WarnProzent; }
//          // forecast/alerts.cpp (a file the feature uses anyway: the linker
//          // drops an unused file of a static library, declaration and all)
//          const Setting Key::WarnProzent{QStringLiteral("WarnProzent"), QStringLiteral("80"),
//                                         SettingCheck::whole};
//      The load writes the default when the value is missing or empty and
//      falls back to it in memory when the stored text fails the check; the
//      save at exit writes the live value.
//   2. Its field in a window, which shows settings[Key::WarnProzent] and
//      reports the user's accepted change to the engine part of its feature.
//   3. Its reaction there: settings.set(Key::WarnProzent, text) and the
//      immediate effect.
// Readers take the live value from the engine's Settings: settings[Key::X]
// for the text, settings.isOn(Key::X) for a switch, settings.whole(Key::X)
// or settings.decimal(Key::X) for a number.

#include <QString>

#include <vector>

class Setting final
{
public:
    // The stored text passes; the load keeps it, else it takes the default.
    using Check = bool (*)(const QString& text);

    enum Flag {
        Plain = 0,
        // No default: read as stored (empty when missing), nothing written at
        // the load; the program writes it when it makes the choice.
        NoDefault = 1,
        // Saved by its owner when it changes, not at exit.
        OwnSave = 2,
        // A stored empty text is a value of its own (a switched-off budget, no
        // thresholds), not a missing one: the load keeps it.
        KeepsEmpty = 4,
    };

    // Declarations live for the whole process (namespace scope): the list keeps their addresses.
    Setting(QString name, QString defaultText, Check check, int flags = Plain);
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    const QString& name() const { return m_name; }
    const QString& defaultText() const { return m_default; }
    bool accepts(const QString& text) const { return m_check(text); }
    bool writesDefault() const { return !(m_flags & NoDefault); }
    bool savedAtExit() const { return !(m_flags & OwnSave); }
    bool keepsEmpty() const { return m_flags & KeepsEmpty; }
    // The position in declared().
    size_t id() const { return m_id; }

    // Every declaration, in the order of their construction (a file's in the
    // order they are written there).
    static const std::vector<const Setting*>& declared();

private:
    QString m_name;
    QString m_default;
    Check m_check;
    int m_flags;
    size_t m_id;
};

// The checks a declaration names.
namespace SettingCheck {
bool decimal(const QString& text);     // a decimal number, comma or none
bool whole(const QString& text);       // a whole number that fits an int
bool billingDay(const QString& text);  // 1 to 31, with or without its "."
bool onOff(const QString& text);       // "0" or "1"
bool any(const QString& text);
} // namespace SettingCheck
