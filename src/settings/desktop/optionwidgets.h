#pragma once

// The two kinds of input control of the Options window: a text field with
// its typing filter that reports being left, and the up-down spinner that
// steps the number shown in the field beside it.

#include "common/desktop/leftfield.h"
#include "settings/settings.h"

#include <QAbstractSpinBox>
#include <QLineEdit>

#include <functional>

namespace OptionsDesktop {

class UpDown;

class Field final : public LeftField
{
public:
    Field(TextSetting which, QWidget* parent);

    TextSetting which() const { return m_which; }
    // The spinner beside it, which Up and Down step; none for the tariff fields.
    void setUpDown(UpDown* upDown) { m_upDown = upDown; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TextSetting m_which;
    UpDown* m_upDown = nullptr;
};

// Takes no focus: stepping leaves the focus (and the field's check) where it was.
class UpDown final : public QAbstractSpinBox
{
public:
    UpDown(Field& field, QWidget* parent);

    void stepBy(int steps) override;
    // Gets the number the spinner wrote into the field.
    std::function<void(int)> onSpun;

protected:
    StepEnabled stepEnabled() const override;

private:
    Field& m_field;
};

} // namespace OptionsDesktop
