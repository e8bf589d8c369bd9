/*
 * A TrayHost for tests: each override stores its argument in a public field that a test reads or
 * sets, and userEvent emits activated as if the user had acted.
 */
#pragma once

#include "app/trayicon.h"

#include <QIcon>

// Stands in for the desktop's notification area, which offscreen runs lack.
class FakeTrayHost final : public TrayHost
{
public:
    bool available = true;
    QMenu* menu = nullptr;
    bool visible = false;
    QString toolTip;
    QIcon icon;
    int hideCalls = 0;

    bool isAvailable() const override { return available; }
    void setMenu(QMenu* m) override { menu = m; }
    void showIcon(const QIcon& i, const QString& tip) override
    {
        icon = i;
        toolTip = tip;
        visible = true;
    }
    void setToolTip(const QString& tip) override { toolTip = tip; }
    void hideIcon() override
    {
        visible = false;
        // Counts every call, so a test can tell a repeated hide from a single one.
        ++hideCalls;
    }
    bool isIconVisible() const override { return visible; }

    void userEvent(Event e) { emit activated(e); }
};
