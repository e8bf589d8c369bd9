#include "settings/desktop/optionwidgets.h"

#include "common/textforms.h"
#include "settings/optionfields.h"

#include <QKeyEvent>

#include <algorithm>

namespace OptionsDesktop {

Field::Field(TextSetting which, QWidget* parent) : LeftField(parent), m_which(which) {}

namespace {

// Editing and navigation keys (Delete, Home, End, the arrows, Insert) are no
// typed characters, even where X11 hands Delete over with the text "\x7f".
// A key Qt has no name for may still carry a character: that one is typed.
bool editingKey(const QKeyEvent& event)
{
    if (event.key() < Qt::Key_Escape || event.key() == Qt::Key_unknown)
        return false;
    const QString typed = event.text();
    return std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

void Field::keyPressEvent(QKeyEvent* event)
{
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (m_upDown && plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        m_upDown->stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    // Shortcuts (copy, paste, select all) are no typed characters; pasted text meets the check.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QString typed = event->text();
    if (shortcut || typed.isEmpty() || editingKey(*event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar c = typed.at(0);
    // The limit holds for typing only: the rewritten text may be longer ("100,00").
    const bool room = text().size() - selectedText().size() < OptionFields::typingLimit(m_which);
    if (typed.size() == 1 && room && OptionFields::letsThrough(m_which, c, text())) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

UpDown::UpDown(Field& field, QWidget* parent) : QAbstractSpinBox(parent), m_field(field)
{
    setFocusPolicy(Qt::NoFocus);
    lineEdit()->setFocusPolicy(Qt::NoFocus);
    lineEdit()->setReadOnly(true);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_field.setUpDown(this);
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
