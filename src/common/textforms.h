#pragma once

// The German text forms Pegelwart shows and stores: numbers with a decimal
// comma and no grouping, the short date dd.mm.yyyy, the long time hh:mm:ss and
// the billing day "15.". None of this looks at the system's locale.

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

namespace TextForms {

// A fixed pattern such as "0.00": at least one digit before the comma, exactly
// `decimals` after it, rounded half away from zero on the value's shortest
// decimal form (2,675 gives 2,68 although the double is slightly below it).
QString formatNumber(double value, int decimals);

// Rounds to `places` decimals, an exact decimal half going to the even neighbour.
double roundHalfEven(double value, int places);

// At most `maxDecimals` decimals, without trailing zeros or a trailing comma
// (0.15 gives "0,15", 3.0 gives "3").
QString formatTrimmed(double value, int maxDecimals);

// A number stored or typed with a decimal comma: optional sign, digits, an
// optional comma with digits; blanks around it are ignored. No grouping.
std::optional<double> parseDecimal(const QString& text);

// A whole number, optional sign, blanks around it ignored.
std::optional<qint64> parseInteger(const QString& text);

// The billing day: the whole number at the start of the text ("15." and "15"
// give 15). No range check.
std::optional<int> parseBillingDay(const QString& text);

// How many ASCII digits run from `from` on (the typing filter lets no others through).
qsizetype digitRun(QStringView text, qsizetype from = 0);

QString shortDate(const QDate& date);  // dd.mm.yyyy
QString longTime(const QTime& time);   // hh:mm:ss, 24 hours
std::optional<QDate> parseShortDate(const QString& text);
std::optional<QTime> parseLongTime(const QString& text);

} // namespace TextForms
