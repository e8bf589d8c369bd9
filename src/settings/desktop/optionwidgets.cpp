#include "settings/desktop/optionwidgets.h"

#include "common/textforms.h"
#include "settings/optionfields.h"

#include <QKeyEvent>

namespace OptionsDesktop {

Field::Field(TextSetting which, QWidget* parent) : QLineEdit(parent), m_which(which) {}

void Field::keyPressEvent(QKeyEvent* event)
{
    // Shortcuts (copy, paste, select all) are no typed characters; pasted text meets the check.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString typed = event->text();
    if (shortcut || typed.isEmpty()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar c = typed.at(0);
    const bool backspace = event->key() == Qt::Key_Backspace;
    // The limit holds for typing only: the rewritten text may be longer ("100,00").
    const bool room = text().size() - selectedText().size() < OptionFields::typingLimit(m_which);
    if (backspace || (typed.size() == 1 && room && OptionFields::letsThrough(m_which, c, text()))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Enter and Escape go on to the window (default button, closing).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void Field::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    switch (event->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        return;
    default:
        break;
    }
    if (isVisible() && onLeft)
        onLeft();
}

UpDown::UpDown(Field& field, QWidget* parent) : QAbstractSpinBox(parent), m_field(field)
{
    setFocusPolicy(Qt::NoFocus);
    lineEdit()->setFocusPolicy(Qt::NoFocus);
    lineEdit()->setReadOnly(true);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

void UpDown::stepBy(int steps)
{
    const QString text = OptionFields::spun(m_field.which(), m_field.text(), steps);
    if (text == m_field.text())
        return;
    m_field.setText(text);
    if (onSpun)
        onSpun(int(TextForms::parseBillingDay(text).value_or(0)));
}

QAbstractSpinBox::StepEnabled UpDown::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}

} // namespace OptionsDesktop
