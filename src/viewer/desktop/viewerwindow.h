#pragma once

// The connection viewer as the program holds it. The window itself, with its
// chart, lives in a module the program loads when the viewer is first
// opened, so an idle program maps no chart library. This interface is part
// of the program; the module derives from it and exports the one factory.

#include "metering/tickfigures.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>

class Clock;
class HouseholdRowsReader;
class LogDatabase;
class MessageBoxes;
struct Settings;

class ViewerWindow : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    ~ViewerWindow() override;

    // The main window's "Verbindungen": loads and shows the viewer, or only
    // brings it to the front when it is open.
    virtual void showViewer() = 0;
    // Shows the viewer on period list entry `index`, as if the user had picked it.
    virtual void showViewerOn(int index) = 0;
    // The window the viewer opens centred over until the user has placed it.
    virtual void setHome(const QWidget* home) = 0;
    // The display step of a tick: the running connection's bytes for today's
    // bar and the billing period the totals hold, both for the next drawing.
    virtual void showFigures(const TickFigures& figures) = 0;
    // Status bar panel 8, empty in the design, gets this text for the period
    // shown (viewFrom, viewTo); asked whenever the period or the clock panels change.
    virtual void setPanel8(std::function<QString(const QDate&, const QDate&)> text) = 0;
    // With a shared household log: the reader of every PC's rows, which
    // offers the choice "dieser PC" / "alle PCs"; none takes the choice away.
    virtual void setHouseholdReader(HouseholdRowsReader* reader) = 0;
    // "alle PCs" is chosen.
    virtual bool showsAllPCs() const = 0;

signals:
    // The viewer was closed by the user and has written its two settings.
    void closed();
    // "Exportieren…" in the grid's context menu: the period shown, its days
    // included (invalid dates when the log has none).
    void exportRequested(const QDate& from, const QDate& to);
};

// What the viewer reads and writes; all of it outlives the window.
struct ViewerParts
{
    LogDatabase& log;
    MessageBoxes& boxes;
    const Clock& clock;
    Settings& settings;
};

// The module's two exported functions, by these names: the program's version
// it was built with (a module of another build is not used), and the factory.
using ViewerModuleVersion = const char* (*)();
using CreateViewerWindow = ViewerWindow* (*)(const ViewerParts& parts);
inline constexpr char kViewerModuleVersion[] = "pegelwart_viewer_version";
inline constexpr char kCreateViewerWindow[] = "pegelwart_create_viewer";
