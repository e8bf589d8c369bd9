#pragma once

// The thirteen settings: their stored texts, defaults, live copies, the load
// at start-up and the save at exit.

#include <QString>

class AppRegistry;
class MessageBoxes;

// Fields hold the stored texts; consumers convert them with TextForms.
struct Settings
{
    QString GrundGeb;
    QString FreiVol;
    QString PreisMB;
    QString BAKInt;
    QString ReadIfInt;
    QString AbTag;
    QString cbxZeit;
    QString Stacking;
    QString AdapChoice;
    // The chosen adapter's description; empty until a choice was made by name.
    QString AdapName;

    // Converted forms for the arithmetic; a text that does not convert gives the default's value.
    double grundGeb() const;
    double freiVol() const;
    double preisMB() const;
    int bakInt() const;
    int readIfInt() const;
    int abTag() const;
    // The position in AdapChoice; 0 when it names none.
    int adapChoice() const;
};

enum class TextSetting { GrundGeb, FreiVol, PreisMB, BAKInt, ReadIfInt, AbTag };
enum class Switch { Titlebar, TimeSync, HideToTray, Autostart };

// The drop-down list of adapters (cbxAdapter), as far as filling it goes.
class AdapterList
{
public:
    virtual ~AdapterList() = default;
    virtual void addAdapter(const QString& description) = 0;
};

// What the engine does when the user changes a live setting. A box set by the
// loader counts as a click, as the user's own would.
class OptionsReactions
{
public:
    virtual ~OptionsReactions() = default;
    virtual void switchClicked(Switch which, bool checked) = 0;
    // The user picked list entry `index` (0-based).
    virtual void adapterPicked(int index) = 0;
    // The user left a text field and its check accepted `text` (in its
    // rewritten form): the live copy takes it, with its immediate effect.
    virtual void textAccepted(TextSetting which, const QString& text)
    {
        Q_UNUSED(which);
        Q_UNUSED(text);
    }
    // A spinner stepped an interval field to `value`: the timer follows at
    // once, the live copy only when the field is left.
    virtual void intervalSpun(TextSetting which, int value)
    {
        Q_UNUSED(which);
        Q_UNUSED(value);
    }
};

// The controls of the Options window that hold live settings: the six text
// boxes, the four check boxes (the only live copy of the switches) and the
// adapter list. The Options window implements it with widgets; MemoryOptions
// holds the same state for runs and tests without that window.
class OptionsControls : public AdapterList
{
public:
    virtual QString text(TextSetting which) const = 0;
    virtual void setText(TextSetting which, const QString& text) = 0;
    virtual bool isChecked(Switch which) const = 0;
    // A change of state runs the box's click reaction, as a click by the user would.
    virtual void setChecked(Switch which, bool checked) = 0;
    virtual int adapterCount() const = 0;
    virtual int adapterIndex() const = 0;  // -1: nothing selected
    // The program's own selection; no reaction runs.
    virtual void setAdapterIndex(int index) = 0;

    // The engine that owns the settings, told of every change by the user.
    void setReactions(OptionsReactions* reactions) { m_reactions = reactions; }

protected:
    OptionsReactions* reactions() const { return m_reactions; }

private:
    OptionsReactions* m_reactions = nullptr;
};

// Loads the thirteen settings into `settings` and the live controls. The
// adapter is chosen afterwards from the stored AdapChoice and AdapName
// (ChooseAdapter), which this load only reads.
void InitApp(Settings& settings, OptionsControls& options, AppRegistry& app, MessageBoxes& boxes);
void SaveSettings(const Settings& settings, const OptionsControls& options, AppRegistry& app);
