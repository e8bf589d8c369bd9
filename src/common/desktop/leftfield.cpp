/*
 * Runs the base focus-out handling first, then calls onLeft when focus moved within a visible
 * window.
 */
#include "common/desktop/leftfield.h"

#include <QFocusEvent>

void LeftField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (isVisible() && onLeft)
        onLeft();
}
