#pragma once

// The thirteen settings: their stored texts, defaults, live copies, the load
// at start-up and the save at exit.

#include "metering/iftable.h"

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

    // Converted forms for the arithmetic; a text that does not convert gives the default's value.
    double grundGeb() const;
    double freiVol() const;
    double preisMB() const;
    int bakInt() const;
    int readIfInt() const;
    int abTag() const;
    int adapChoice() const;
};

enum class TextSetting { GrundGeb, FreiVol, PreisMB, BAKInt, ReadIfInt, AbTag };
enum class Switch { Titlebar, TimeSync, HideToTray, Autostart };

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
    // A change of selection sets Settings::AdapChoice to the index + 1 as text.
    virtual void setAdapterIndex(int index) = 0;
};

void InitApp(Settings& settings, OptionsControls& options, AppRegistry& app, IfTableSource& ifSource,
             MessageBoxes& boxes);
void SaveSettings(const Settings& settings, const OptionsControls& options, AppRegistry& app);
