#pragma once

// The six text fields of the Options window as rules, without widgets: what
// may be typed into each, the check made when it is left with its message,
// the text put back in shape, and the up-down spinners beside three of them.

#include "settings/settings.h"

#include <QChar>
#include <QString>

#include <optional>

namespace OptionFields {

// How many characters the field takes.
int typingLimit(TextSetting field);

// The typing filter: whether the character `c`, typed into a field that holds
// `text`, gets through. Backspace always does; other control characters and
// everything that is no digit (or, in the money and volume fields, a first
// comma) are discarded.
bool letsThrough(TextSetting field, QChar c, const QString& text);

// The check on leaving a field.
struct Check
{
    bool accepted = false;
    // The field's text afterwards: the empty-text replacement and, once
    // accepted, the rewritten form; the typed text as it was when rejected.
    QString text;
    // The message of a rejection; empty when there is none to show.
    QString message;
    // The field's number, valid when accepted (whole fields; the billing day's number).
    qint64 number = 0;
};
Check check(TextSetting field, const QString& typed);

// The message shown when the field is left with a value it rejects.
QString message(TextSetting field);

// The up-down spinner beside txtAbTag, txtReadIfInt and txtBAKInt.
struct Spinner
{
    int minimum;
    int maximum;
    int step;
};
std::optional<Spinner> spinner(TextSetting field);

// The spinner's step from the number the field shows: one step up (+1) or
// down (-1), kept inside the spinner's range. A field showing no number
// starts again from the minimum. The billing day keeps its ".".
QString spun(TextSetting field, const QString& text, int steps);

} // namespace OptionFields
