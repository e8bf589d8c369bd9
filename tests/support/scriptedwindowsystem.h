#pragma once

#include "titlebar/windowsystem.h"

#include <QList>
#include <QMap>

// Windows as a test scripts them: titles, which one is in front, windows that
// close. Records every title set, including those on closed windows.
class ScriptedWindowSystem final : public WindowSystem
{
public:
    struct Set
    {
        WindowHandle window;
        QString title;
    };

    void open(WindowHandle w, const QString& title) { titles.insert(w, title); }
    void close(WindowHandle w) { titles.remove(w); }

    WindowHandle foregroundWindow() override { return front; }
    QString windowTitle(WindowHandle w) override
    {
        ++reads;
        return titles.value(w);
    }
    void setWindowTitle(WindowHandle w, const QString& title) override
    {
        sets.append({w, title});
        if (titles.contains(w))
            titles[w] = title;
    }

    // Sets carried out when last asked to: all of them, once the overlay has waited for the desktop.
    void sync() override { syncedSets = int(sets.size()); }

    WindowHandle front = 0;
    int syncedSets = -1;
    QMap<WindowHandle, QString> titles;
    QList<Set> sets;
    int reads = 0;
};
