#pragma once

// The values of the program key that belong to the alerts and the provider's
// figure: the three settings the user edits (saved at exit like the design's,
// and at once when changed), what has fired in this period and the period's
// correction (saved by the forecast when they change). The engine's settings
// load them all, writing the missing ones with their defaults.

#include "settings/setting.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace Key {
extern const Setting Warnungen;    // "1" on, "0" off
extern const Setting WarnProzent;  // "80;90;100"; "" no volume thresholds
extern const Setting Budget;       // "" off, else EUR with a decimal comma
extern const Setting WarnGemeldet; // AlertsFired::toText
extern const Setting Abgleich;     // ProviderCorrection::toText
} // namespace Key

struct AlertSettings
{
    QString Warnungen;    // "1" on, "0" off
    QString WarnProzent;  // "80;90;100": whole percentages of FreiVol, ascending, 1..100
    QString Budget;       // "" off, else EUR with a decimal comma, "25,00"

    bool on() const { return Warnungen != QLatin1String("0"); }
    QList<int> thresholds() const;
    std::optional<double> budget() const;
};

// What has fired, for the period that begins on `period`.
struct AlertsFired
{
    QDate period;
    QList<int> percents;
    bool budget = false;
    bool forecast = false;

    QString toText() const;  // "15.12.2026;80;90;Budget;Prognose"
    static AlertsFired fromText(const QString& text);
    bool operator==(const AlertsFired&) const = default;
};

// What a correction was measured against: this PC's count alone, or the
// household's (this PC's and the other PCs' of a shared log). A correction of
// an older version does not say: it holds for either.
enum class CorrectionScope { Either, ThisPc, Household };

// The provider's figure: the difference to Pegelwart's own count when it was
// entered, kept for the period it belongs to.
struct ProviderCorrection
{
    QDate period;        // the period's first day; invalid: none
    qint64 bytes = 0;    // provider's volume minus the own count at entry
    QDate readOn;        // the day the user read the provider's figure
    double providerMB = 0.0;
    CorrectionScope scope = CorrectionScope::Either;

    bool isSet() const { return period.isValid(); }
    // "15.12.2026;-1048576;20.12.2026;8192,5;PC" ("Haushalt"; without the last
    // field, as an older version wrote it: Either)
    QString toText() const;
    static ProviderCorrection fromText(const QString& text);
    bool operator==(const ProviderCorrection&) const = default;
};

// The field rules of the alert settings in the window, as the Options
// window's: a typing filter, a check on leaving with the rewritten text or a
// German message.
namespace AlertFields {

enum class Field { WarnProzent, Budget, ProviderMB };

int typingLimit(Field field);
bool letsThrough(Field field, QChar c, const QString& text);

struct Check
{
    bool accepted = false;
    QString text;     // the rewritten form when accepted, else as typed
    QString message;  // the rejection's message
};
Check check(Field field, const QString& typed);

// The percentages of a WarnProzent text; nothing when it breaks the rules.
std::optional<QList<int>> parseThresholds(const QString& text);
// The budget of a Budget text: 0 for "" (off); nothing when it is no amount.
std::optional<double> parseBudget(const QString& text);

} // namespace AlertFields
