#pragma once

#include <QLineEdit>

#include <functional>

// A text field whose value is checked when the user leaves it for another
// control of the same window; a switch to another window or to a popup, or
// a hidden window, is no leaving.
class LeftField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    std::function<void()> onLeft;

protected:
    void focusOutEvent(QFocusEvent* event) override;
};
