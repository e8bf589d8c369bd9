#pragma once

// Stands in for the main window: records what the engine asks of it and the
// figures of every display step.

#include "engine/appcore.h"
#include "engine/maindisplay.h"
#include "metering/tickfigures.h"

#include <QList>
#include <QStringList>

class RecordingDisplay final : public MainDisplay
{
public:
    QStringList events;
    QList<TickFigures> figures;
    bool timeSyncVisible = false;

    void showFigures(const TickFigures& f) { figures.append(f); }
    // Gets the figures of every display step of `core`, as the program's windows do.
    void follow(AppCore& core)
    {
        QObject::connect(&core, &AppCore::figuresChanged, &core, [this](const TickFigures& f) { showFigures(f); });
    }
    void setTestButtonVisible(bool v) override { events << QStringLiteral("testButton:%1").arg(int(v)); }
    void setTimeSyncIndicatorVisible(bool v) override { timeSyncVisible = v; }
    void goToTray() override { events << QStringLiteral("goToTray"); }
    void removeTrayIcon() override { events << QStringLiteral("removeTrayIcon"); }
    void showTimeSync(const QString& caption, Background) override { timeSyncCaption = caption; }
    QString timeSyncCaption;
};
