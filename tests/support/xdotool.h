#pragma once

// The user at an X display, through xdotool: finds visible top-level windows
// by name and presses keys on them. Needs xdotool.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class XDoTool
{
public:
    // `environment` names the display (see XServer::environment()).
    explicit XDoTool(QProcessEnvironment environment) : m_env(std::move(environment)) {}

    // xdotool's stdout; `ok` tells whether it ran and succeeded.
    QByteArray run(const QStringList& args, bool* ok = nullptr) const;
    // The first visible top-level whose name matches `nameRegex` now; 0 when none.
    qulonglong findWindow(const QString& nameRegex) const;
    // Focuses the window and presses Enter (a box's default button).
    bool pressReturn(qulonglong window) const;

private:
    QProcessEnvironment m_env;
};
