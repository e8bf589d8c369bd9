/*
 * Defines the stored keys for the alerts and the provider correction, and reads and writes their
 * record texts. Both records are semicolon-separated lines that start with the period's short
 * date, and a record whose date cannot be read comes back empty. The alert fields share one
 * validation path. typingLimit and letsThrough filter keystrokes, and check accepts or rejects a
 * whole entry with a German message and returns its canonical text. parseThresholds and
 * parseBudget also serve as the settings' checks.
 */
#include "forecast/forecastsettings.h"

#include "common/textforms.h"
#include "settings/optionfields.h"

#include <QRegularExpression>
#include <QStringList>


namespace {

bool isThresholds(const QString& text)
{
    return AlertFields::parseThresholds(text).has_value();
}

bool isBudget(const QString& text)
{
    return AlertFields::parseBudget(text).has_value();
}

} // namespace

const Setting Key::Warnungen{QStringLiteral("Warnungen"), QStringLiteral("1"), SettingCheck::onOff};
const Setting Key::WarnProzent{QStringLiteral("WarnProzent"), QStringLiteral("80;90;100"), isThresholds,
                               Setting::KeepsEmpty};
const Setting Key::Budget{QStringLiteral("Budget"), QString(), isBudget, Setting::KeepsEmpty};
const Setting Key::WarnGemeldet{QStringLiteral("WarnGemeldet"), QString(), SettingCheck::any,
                                Setting::OwnSave | Setting::KeepsEmpty};
const Setting Key::Abgleich{QStringLiteral("Abgleich"), QString(), SettingCheck::any,
                            Setting::OwnSave | Setting::KeepsEmpty};

QList<int> AlertSettings::thresholds() const
{
    // Falls back to 80, 90 and 100 only if the text does not parse; an empty text gives an empty
    // list.
    return AlertFields::parseThresholds(WarnProzent).value_or(QList<int>{80, 90, 100});
}

std::optional<double> AlertSettings::budget() const
{
    const double b = AlertFields::parseBudget(Budget).value_or(0.0);
    // An empty budget parses to 0, which reads as no budget.
    return b > 0.0 ? std::optional<double>(b) : std::nullopt;
}

QString AlertsFired::toText() const
{
    if (!period.isValid())
        return {};
    // For example, a period in which 80, 90 and the budget fired is written as its short date
    // followed by ;80;90;Budget.
    QStringList parts{TextForms::shortDate(period)};
    for (int p : percents)
        parts << QString::number(p);
    if (budget)
        parts << QStringLiteral("Budget");
    if (forecast)
        parts << QStringLiteral("Prognose");
    return parts.join(QLatin1Char(';'));
}

AlertsFired AlertsFired::fromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    AlertsFired f;
    const auto date = TextForms::parseShortDate(parts.value(0));
    if (!date)
        return f;
    f.period = *date;
    // Unknown parts and percents outside 1 to 100 are dropped rather than failing the record.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String("Budget"))
            f.budget = true;
        else if (parts[i] == QLatin1String("Prognose"))
            f.forecast = true;
        else if (const auto p = TextForms::parseInteger(parts[i]); p && *p >= 1 && *p <= 100)
            f.percents << int(*p);
    }
    return f;
}

QString ProviderCorrection::toText() const
{
    if (!isSet())
        return {};
    // The record has four fields (period, bytes, reading date, provider MB with three as the
    // decimals argument) and a fifth for the scope unless it is Either.
    QString text = TextForms::shortDate(period) + QLatin1Char(';') + QString::number(bytes) + QLatin1Char(';') +
                   TextForms::shortDate(readOn) + QLatin1Char(';') + TextForms::formatTrimmed(providerMB, 3);
    if (scope == CorrectionScope::ThisPc)
        text += QStringLiteral(";PC");
    else if (scope == CorrectionScope::Household)
        text += QStringLiteral(";Haushalt");
    return text;
}

ProviderCorrection ProviderCorrection::fromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    // Four parts mean a record without a scope, read as Either. Five must end in PC or Haushalt;
    // anything else discards the whole record.
    if (parts.size() != 4 && parts.size() != 5)
        return {};
    CorrectionScope scope = CorrectionScope::Either;
    if (parts.size() == 5) {
        if (parts[4] == QLatin1String("PC"))
            scope = CorrectionScope::ThisPc;
        else if (parts[4] == QLatin1String("Haushalt"))
            scope = CorrectionScope::Household;
        else
            return {};
    }
    const auto period = TextForms::parseShortDate(parts[0]);
    const auto bytes = TextForms::parseInteger(parts[1]);
    const auto readOn = TextForms::parseShortDate(parts[2]);
    const auto mb = TextForms::parseDecimal(parts[3]);
    // Any unreadable field discards the record.
    if (!period || !bytes || !readOn || !mb)
        return {};
    return {*period, *bytes, *readOn, *mb, scope};
}

namespace AlertFields {

// Sets how many characters may be typed into each field.
int typingLimit(Field field)
{
    switch (field) {
    case Field::WarnProzent:
        return 40;
    case Field::Budget:
        return 8;
    case Field::ProviderMB:
        return 12;
    }
    return 0;
}

bool letsThrough(Field field, QChar c, const QString& text)
{
    // The thresholds field takes digits and semicolons while typing; order and range are left to
    // check.
    if (field == Field::WarnProzent)
        return c == QChar(0x08) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(';');
    // Digits and one comma, as the Options window's money fields.
    return OptionFields::letsThrough(TextSetting::GrundGeb, c, text);
}

// Read by hand, as the settings' other forms: the load checks these at every
// start, and a regular expression would map the pattern engine for them.
std::optional<QList<int>> parseThresholds(const QString& text)
{
    QList<int> out;
    if (text.isEmpty())
        return out;  // no volume thresholds; the budget may still warn
    for (const QStringView part : QStringView(text).split(QLatin1Char(';'))) {
        // Each part is one to three digits, so '80;;90', '8a' and '1000' fail.
        if (part.isEmpty() || part.size() > 3 || TextForms::digitRun(part) != part.size())
            return std::nullopt;
        const int p = part.toInt();
        // Values must be strictly ascending, so '90;80' and '80;80' fail.
        if (p < 1 || p > 100 || (!out.isEmpty() && p <= out.last()))
            return std::nullopt;
        out << p;
    }
    return out;
}

std::optional<double> parseBudget(const QString& text)
{
    if (text.isEmpty())
        return 0.0;
    // Up to six digits, then a comma with up to two; or a comma with one or two.
    const qsizetype whole = TextForms::digitRun(text);
    const bool comma = whole < text.size() && text[whole] == QLatin1Char(',');
    const qsizetype cents = comma ? TextForms::digitRun(text, whole + 1) : 0;
    // For example, '25,5' has whole 2, a comma and cents 1, and 2 + 1 + 1 = 4 equals its size.
    // '1234567' fails with seven whole digits, and '25,505' with three cents.
    const bool form = whole <= 6 && whole + (comma ? 1 + cents : 0) == text.size() && cents <= 2
                      && (whole > 0 || cents > 0);
    if (!form)
        return std::nullopt;
    // A leading comma gets a 0 in front before parsing, so ',5' is read as 0,5.
    const auto v = TextForms::parseDecimal(text.startsWith(QLatin1Char(',')) ? QLatin1Char('0') + text : text);
    // Zero amounts such as '0' or '0,00' pass the form but are rejected here.
    if (!v || *v <= 0.0)
        return std::nullopt;
    return v;
}

Check check(Field field, const QString& typed)
{
    switch (field) {
    case Field::WarnProzent: {
        const auto t = parseThresholds(typed);
        if (!t)
            return {false, typed,
                    QStringLiteral("Die Warnschwellen müssen ganze Prozentzahlen von 1 bis 100 sein, "
                                   "aufsteigend und durch ; getrennt (z. B. 80;90;100) !")};
        QStringList parts;
        for (int p : *t)
            parts << QString::number(p);
        // The accepted text is rebuilt from the parsed numbers, so '080;90' is stored as '80;90'.
        return {true, parts.join(QLatin1Char(';')), {}};
    }
    case Field::Budget: {
        const auto b = parseBudget(typed);
        if (!b)
            return {false, typed,
                    QStringLiteral("Das Budget muss leer (aus) oder ein Betrag über 0 EUR sein, "
                                   "höchstens 999999,99 (z. B. 25,00) !")};
        // An empty entry is stored as empty text, and any amount is stored with two decimals.
        return {true, *b > 0.0 ? TextForms::formatNumber(*b, 2) : QString(), {}};
    }
    case Field::ProviderMB: {
        // Takes one to nine digits with an optional comma and up to three decimals, or a comma
        // with one to three.
        static const QRegularExpression form(QStringLiteral("^(\\d{1,9}(,\\d{0,3})?|,\\d{1,3})$"));
        if (!form.match(typed).hasMatch())
            return {false, typed,
                    QStringLiteral("Das Volumen des Anbieters muss eine Zahl in MB sein, "
                                   "mit höchstens drei Nachkommastellen (z. B. 8192,5) !")};
        const double mb = TextForms::parseDecimal(typed.startsWith(QLatin1Char(',')) ? QLatin1Char('0') + typed
                                                                                      : typed)
                              .value_or(0.0);
        // The text is rebuilt from the parsed value rather than kept as typed.
        return {true, TextForms::formatTrimmed(mb, 3), {}};
    }
    }
    // Reached only for a Field value outside the cases above, which is rejected with no message.
    return {false, typed, {}};
}

} // namespace AlertFields
