#pragma once

// Stands in for the main window: records what the engine asks of it and the
// figures of every display step.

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

    void show(const TickFigures& f) { figures.append(f); }
    void setTestButtonVisible(bool v) override { events << QStringLiteral("testButton:%1").arg(int(v)); }
    void setTimeSyncIndicatorVisible(bool v) override { timeSyncVisible = v; }
    void goToTray() override { events << QStringLiteral("goToTray"); }
    void removeTrayIcon() override { events << QStringLiteral("removeTrayIcon"); }
    void showTimeSync(const QString& caption, Background) override { timeSyncCaption = caption; }
    QString timeSyncCaption;
};
