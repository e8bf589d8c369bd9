#pragma once

#include "common/messageboxes.h"

// The tool's message boxes as QMessageBox. A system-modal box blocks every
// window of the tool and stays above other programs' windows.
class QtMessageBoxes final : public MessageBoxes
{
public:
    Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                bool systemModal = false) override;
};
