#pragma once

#include <QString>

// Every message the tool shows goes through this one interface, so the logic
// runs without a desktop and tests can queue the user's answers.
class MessageBoxes
{
public:
    enum class Icon { None, Information, Exclamation, Question, Critical };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~MessageBoxes() = default;

    // Modal; returns once the user has answered. Lines are separated by "\n".
    // `systemModal` asks the desktop to keep the box above every window.
    virtual Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                        bool systemModal = false) = 0;

    Answer inform(const QString& text, const QString& caption, Icon icon)
    {
        return show(text, caption, icon, Buttons::Ok);
    }
};

// The program's title: the caption of every box that names no other.
inline QString programTitle()
{
    return QStringLiteral("Pegelwart");
}
