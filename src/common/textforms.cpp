/*
 * Formats and parses numbers, dates and times in a fixed text form, with a comma as the decimal
 * separator and day.month.year dates. Numbers are rounded on an exact decimal digit string
 * produced by to_chars, not with binary arithmetic, so a tie such as 2.5 rounds as it is written.
 * toDecimal splits the value, roundDecimal rounds it with the chosen tie rule, and toText or a
 * rebuilt point-decimal string gives the result.
 */
#include "common/textforms.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace TextForms {
namespace {

// The shortest decimal digits that read back as `value`, in fixed notation,
// without sign: the decimal value the user typed or the tool computed.
struct Decimal
{
    bool negative = false;
    std::string intPart;
    std::string fracPart;
};

Decimal toDecimal(double value)
{
    Decimal d;
    // signbit keeps the sign apart, so -0.0 counts as negative too.
    d.negative = std::signbit(value);
    std::array<char, 400> buf{};
    // With fixed format and no precision, to_chars gives the shortest digits that read back the
    // same, so 0.1 gives "0.1", not its binary expansion; 400 chars hold any finite double, and an
    // error reads as 0.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::fixed);
    std::string s = (ec == std::errc{}) ? std::string(buf.data(), end) : std::string("0");
    const auto dot = s.find('.');
    if (dot == std::string::npos) {
        d.intPart = s;
    } else {
        d.intPart = s.substr(0, dot);
        d.fracPart = s.substr(dot + 1);
    }
    if (d.intPart.empty())
        d.intPart.push_back('0');
    return d;
}

// Adds one unit in the last place of intPart+fracPart.
void incrementLast(std::string& intPart, std::string& fracPart)
{
    // Carries as in hand addition: 9.99 becomes 10.00, the final insert adding the leading 1 when
    // every digit was 9.
    for (int i = static_cast<int>(fracPart.size()) - 1; i >= 0; --i) {
        if (fracPart[i] == '9') {
            fracPart[i] = '0';
        } else {
            ++fracPart[i];
            return;
        }
    }
    for (int i = static_cast<int>(intPart.size()) - 1; i >= 0; --i) {
        if (intPart[i] == '9') {
            intPart[i] = '0';
        } else {
            ++intPart[i];
            return;
        }
    }
    intPart.insert(intPart.begin(), '1');
}

enum class Tie { AwayFromZero, ToEven };

Decimal roundDecimal(Decimal d, int places, Tie tie)
{
    if (static_cast<int>(d.fracPart.size()) <= places) {
        // Too few digits are padded with zeros: 2.5 to 2 places gives 2.50.
        d.fracPart.append(places - d.fracPart.size(), '0');
        return d;
    }
    const char next = d.fracPart[places];
    const bool restZero = d.fracPart.find_first_not_of('0', places + 1) == std::string::npos;
    std::string kept = d.fracPart.substr(0, places);
    // The first dropped digit decides: 2.346 to 2 places sees '6' and becomes 2.35; a '5' followed
    // by more nonzero digits also rounds up.
    bool up = next > '5' || (next == '5' && !restZero);
    if (next == '5' && restZero) {
        if (tie == Tie::AwayFromZero) {
            up = true;
        } else {
            // Half to even looks at the last kept digit: 2.5 to 0 places stays 2, while 3.5
            // becomes 4.
            const char last = places > 0 ? kept.back() : d.intPart.back();
            up = ((last - '0') % 2) != 0;
        }
    }
    d.fracPart = kept;
    if (up)
        incrementLast(d.intPart, d.fracPart);
    return d;
}

bool isZero(const Decimal& d)
{
    return d.intPart.find_first_not_of('0') == std::string::npos
           && d.fracPart.find_first_not_of('0') == std::string::npos;
}

QString toText(const Decimal& d)
{
    std::string s;
    // A value that rounds to zero loses its sign: -0.004 at 2 places gives 0,00, not -0,00.
    if (d.negative && !isZero(d))
        s += '-';
    s += d.intPart;
    if (!d.fracPart.empty()) {
        s += ',';
        s += d.fracPart;
    }
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

QString formatNumber(double value, int decimals)
{
    // Non-finite values are shown as zero.
    if (!std::isfinite(value))
        value = 0.0;
    return toText(roundDecimal(toDecimal(value), decimals, Tie::AwayFromZero));
}

double roundHalfEven(double value, int places)
{
    if (!std::isfinite(value))
        return value;
    const Decimal d = roundDecimal(toDecimal(value), places, Tie::ToEven);
    // Rebuilt with '.', which from_chars expects whatever the locale, and the sign is applied
    // afterwards.
    std::string s = d.intPart;
    if (!d.fracPart.empty())
        s += '.' + d.fracPart;
    double result = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), result);
    return d.negative ? -result : result;
}

QString formatTrimmed(double value, int maxDecimals)
{
    if (!std::isfinite(value))
        value = 0.0;
    // 1.5 with 3 decimals rounds to 1.500, then trims to 1,5; 2.0 gives 2 with no comma.
    Decimal d = roundDecimal(toDecimal(value), maxDecimals, Tie::AwayFromZero);
    while (!d.fracPart.empty() && d.fracPart.back() == '0')
        d.fracPart.pop_back();
    return toText(d);
}

std::optional<double> parseDecimal(const QString& text)
{
    // Parsed by hand: a regular expression here would map the pattern
    // engine into every start for a few settings' values.
    const QStringView t = QStringView(text).trimmed();
    qsizetype at = 0;
    // Only one sign is read; a second one is left for the digit run, which cannot take it, so the
    // final test rejects it.
    const bool negative = at < t.size() && t[at] == QLatin1Char('-');
    if (at < t.size() && (t[at] == QLatin1Char('-') || t[at] == QLatin1Char('+')))
        ++at;
    const qsizetype intLength = digitRun(t, at);
    const QStringView intPart = t.mid(at, intLength);
    at += intLength;
    QStringView fracPart;
    if (at < t.size() && t[at] == QLatin1Char(',')) {
        fracPart = t.mid(at + 1, digitRun(t, at + 1));
        at += 1 + fracPart.size();
    }
    // Rejects trailing text, a bare sign and a bare comma; ",5" and "5," are accepted as 0.5 and
    // 5.
    if (at != t.size() || (intPart.isEmpty() && fracPart.isEmpty()))
        return std::nullopt;
    // Rebuilt with '.' for from_chars: "-3,25" becomes "-3.25".
    const QByteArray c = ((negative ? QStringLiteral("-") : QString()) + (intPart.isEmpty() ? QStringLiteral("0") : intPart.toString())
                          + QLatin1Char('.') + (fracPart.isEmpty() ? QStringLiteral("0") : fracPart.toString()))
                             .toLatin1();
    double result = 0.0;
    auto [ptr, ec] = std::from_chars(c.constData(), c.constData() + c.size(), result);
    // Too many digits can fall out of range or overflow to infinity; either gives nothing.
    if (ec != std::errc{} || ptr != c.constData() + c.size() || !std::isfinite(result))
        return std::nullopt;
    return result;
}

std::optional<qint64> parseInteger(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    // Non-digit text or a value out of qint64's range makes ok false.
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<int> parseBillingDay(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace())
        ++at;
    // At most 9 digits, so toInt cannot overflow; text after the digits is ignored, so " 15th"
    // gives 15.
    const qsizetype digits = std::min<qsizetype>(digitRun(text, at), 9);
    if (digits == 0)
        return std::nullopt;
    return QStringView(text).mid(at, digits).toInt();
}

qsizetype digitRun(QStringView text, qsizetype from)
{
    qsizetype at = from;
    // Only ASCII 0 to 9 count, not other Unicode digits.
    while (at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'))
        ++at;
    return at - from;
}

QString shortDate(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString longTime(const QTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString();
}

std::optional<QDate> parseShortDate(const QString& text)
{
    // Day and month may have one or two digits, so both the form shortDate writes and shorter ones
    // parse.
    const QDate d = QDate::fromString(text.trimmed(), QStringLiteral("d.M.yyyy"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

std::optional<QTime> parseLongTime(const QString& text)
{
    const QString t = text.trimmed();
    // Seconds are optional: the full form is tried first, then hours and minutes alone.
    QTime time = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace TextForms
