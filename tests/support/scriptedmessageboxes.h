#pragma once

#include "common/messageboxes.h"

#include <QList>
#include <QQueue>

// Records every box shown and answers from a queue (Ok for Ok boxes,
// No for questions when the queue is empty).
class ScriptedMessageBoxes final : public MessageBoxes
{
public:
    struct Shown
    {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons;
        bool systemModal;
    };

    void queueAnswer(Answer a) { m_answers.enqueue(a); }
    Answer show(const QString& text, const QString& caption, Icon icon, Buttons buttons,
                bool systemModal = false) override
    {
        shown.append({text, caption, icon, buttons, systemModal});
        if (buttons == Buttons::Ok)
            return Answer::Ok;
        return m_answers.isEmpty() ? Answer::No : m_answers.dequeue();
    }
    QStringList texts() const
    {
        QStringList t;
        for (const auto& s : shown)
            t << s.text;
        return t;
    }
    void clear() { shown.clear(); }

    QList<Shown> shown;

private:
    QQueue<Answer> m_answers;
};
