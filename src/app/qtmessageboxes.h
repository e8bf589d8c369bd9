#pragma once

#include "common/messageboxes.h"

#include <QList>
#include <QString>

#include <utility>

// The tool's message boxes as QMessageBox. A system-modal box blocks every
// window of the tool and stays above other programs' windows.
//
// Timers run on while a box waits for its answer, so a fault that lasts (a
// full disk) would open the same notice again and again on top of itself: a
// notice whose caption and text are already open is not opened a second time.
// Questions are always asked, since their caller needs the user's answer.
class QtMessageBoxes final : public MessageBoxes
{
public:
    Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                bool systemModal = false) override;

private:
    QList<std::pair<QString, QString>> m_openNotices; // caption, text
};
