/*
 * Decides what the Options fields may hold: the keys that typing lets through and how long the
 * text may get, whether a field's text is accepted and how it is rewritten, each field's refusal
 * message, and how the spinners step. check and spun both read the text through typedDecimal or
 * typedWhole, so only digit strings of the shape the typing filter allows count as numbers.
 */
#include "settings/optionfields.h"

#include "common/textforms.h"


#include <algorithm>

namespace OptionFields {
namespace {

bool isMoney(TextSetting field)
{
    return field == TextSetting::GrundGeb || field == TextSetting::PreisMB || field == TextSetting::FreiVol;
}

// Only what the typing filter could have produced counts as a number: digits
// with at most one comma in the money and volume fields, bare digits in the
// others (the billing day may carry its trailing "."). Pasted signs, blanks
// or letters make no number.
std::optional<double> typedDecimal(const QString& text)
{
    // Digits with at most one comma, and some digit on either side of it.
    const qsizetype head = TextForms::digitRun(text);
    // The three lengths must add up to the whole text. "12,5" gives 2+1+1. ",5" gives 0+1+1 and is
    // read as "0,5". A lone "," has no digit, and "1,2,3" leaves text over.
    const bool comma = head < text.size() && text[head] == QLatin1Char(',');
    const qsizetype tail = comma ? TextForms::digitRun(text, head + 1) : 0;
    if (head + (comma ? 1 : 0) + tail != text.size() || head + tail == 0)
        return std::nullopt;
    return TextForms::parseDecimal(text.startsWith(QLatin1Char(',')) ? QLatin1Char('0') + text : text);
}

std::optional<qint64> typedWhole(const QString& text, bool trailingDot)
{
    const qsizetype digits = TextForms::digitRun(text);
    const bool dot = trailingDot && digits < text.size() && text[digits] == QLatin1Char('.');
    // Nine digits at most keep the value under one billion. With trailingDot, "15." reads as 15,
    // while "15.." and ".5" read as nothing.
    if (digits < 1 || digits > 9 || digits + (dot ? 1 : 0) != text.size())
        return std::nullopt;
    return TextForms::parseInteger(trailingDot && text.endsWith(QLatin1Char('.')) ? text.chopped(1) : text);
}

Check rejected(TextSetting field, const QString& text)
{
    // Keeps the text as given and carries the field's message; the value part is 0.
    return {false, text, message(field), 0};
}

} // namespace

int typingLimit(TextSetting field)
{
    switch (field) {
    case TextSetting::AbTag:
        // Three characters hold "31."; BAKInt's "60" needs two and ReadIfInt's "60000" needs five.
        return 3;
    case TextSetting::BAKInt:
        return 2;
    default:
        return 5;
    }
}

bool letsThrough(TextSetting field, QChar c, const QString& text)
{
    // 0x08 is Backspace's character and is always let through.
    if (c == QChar(0x08))
        return true;
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return true;
    // A second comma is refused, and the interval and day fields take none.
    return c == QLatin1Char(',') && isMoney(field) && !text.contains(QLatin1Char(','));
}

QString message(TextSetting field)
{
    switch (field) {
    case TextSetting::GrundGeb:
        return QStringLiteral("Der Grundgebühr darf nicht höher als 100 EUR sein !");
    case TextSetting::PreisMB:
        return QStringLiteral("Der Preis pro MB muss zwischen 0 und 10 EUR liegen !");
    case TextSetting::FreiVol:
        // No range to break; a text that is no number at all is still refused.
        return QStringLiteral("Das Freivolumen muss eine Zahl sein !");
    case TextSetting::BAKInt:
        return QStringLiteral("Der Backup - Intervall muss zwischen 2 und 60 Sekunden liegen !");
    case TextSetting::ReadIfInt:
        return QStringLiteral("Der Interface - Intervall muss zwischen 100 und 60000 Millisekunden liegen !");
    case TextSetting::AbTag:
        return QStringLiteral("Der Abrechnungstag kann nur vom 1. bis zum 31. des Monats gehen ;-)  !");
    }
    // Reached only for a value outside the six cases.
    return {};
}

Check check(TextSetting field, const QString& typed)
{
    switch (field) {
    case TextSetting::GrundGeb: {
        // An emptied field counts as zero. No sign can pass typedDecimal, so only the upper bound
        // needs a test.
        const QString text = typed.isEmpty() ? QStringLiteral("0,00") : typed;
        const auto v = typedDecimal(text);
        if (!v || *v > 100)
            return rejected(field, text);
        return {true, TextForms::formatNumber(*v, 2), {}, 0};
    }
    case TextSetting::PreisMB: {
        const QString text = typed.isEmpty() ? QStringLiteral("0,000") : typed;
        const auto v = typedDecimal(text);
        if (!v || *v < 0 || *v > 10)
            return rejected(field, text);
        return {true, TextForms::formatNumber(*v, 3), {}, 0};
    }
    case TextSetting::FreiVol: {
        const QString text = typed.isEmpty() ? QStringLiteral("0") : typed;
        if (!typedDecimal(text))
            return rejected(field, text);
        // Accepted as typed, with no rewriting.
        return {true, text, {}, 0};
    }
    case TextSetting::BAKInt:
    case TextSetting::ReadIfInt: {
        const auto [lo, hi] = field == TextSetting::BAKInt ? std::pair(2, 60) : std::pair(100, 60000);
        const auto v = typedWhole(typed, false);
        // ReadIfInt "50", for example, is refused because it is below 100. An empty text has no
        // digit and is refused, unlike in the money fields.
        if (!v || *v < lo || *v > hi)
            return rejected(field, typed);
        return {true, typed, {}, *v};
    }
    case TextSetting::AbTag: {
        const auto v = typedWhole(typed, true);
        if (!v || *v < 1 || *v > 31)
            return rejected(field, typed);
        // Written as the day's number and ".": a leading zero would push the
        // "." past the field's three characters.
        return {true, QString::number(*v) + QLatin1Char('.'), {}, *v};
    }
    }
    return rejected(field, typed);
}

std::optional<Spinner> spinner(TextSetting field)
{
    switch (field) {
    case TextSetting::AbTag:
        return Spinner{1, 31, 1};
    case TextSetting::ReadIfInt:
        return Spinner{100, 60000, 100};
    case TextSetting::BAKInt:
        return Spinner{2, 60, 1};
    default:
        return std::nullopt;
    }
}

QString spun(TextSetting field, const QString& text, int steps)
{
    const auto range = spinner(field);
    if (!range)
        return text;
    const bool day = field == TextSetting::AbTag;
    const auto shown = typedWhole(text, day);
    // A shown text that is no whole number restarts at the minimum. Otherwise the steps are added
    // and the result is held in range: ReadIfInt "59950" stepped up gives 60000, and AbTag "31."
    // stepped up stays "31.".
    const qint64 value =
        shown ? std::clamp<qint64>(*shown + qint64(steps) * range->step, range->minimum, range->maximum)
              : range->minimum;
    return QString::number(value) + (day ? QStringLiteral(".") : QString());
}

} // namespace OptionFields
