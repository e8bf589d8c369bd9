/*
 * Sets the viewer's period from one entry of the period list. ApplyPeriod takes the day range from
 * today, the billing inputs or the two callbacks, then sets the days, the period text and the
 * filter. "Heute", "Gestern" and "Alle Verbindungen" set their own filter and return early. Every
 * other entry goes through the shared tail that checks the range and builds the range filter. Only
 * that tail updates viewFilter.
 */
#include "viewer/viewperiod.h"

#include "common/textforms.h"
#include "log/totals.h"

QStringList viewPeriodNames()
{
    return {QStringLiteral("Heute"),
            QStringLiteral("Gestern"),
            QStringLiteral("Aktueller Kalendermonat"),
            QStringLiteral("Letzter Kalendermonat"),
            QStringLiteral("Aktueller Abrechnungszeitraum"),
            QStringLiteral("Letzter Abrechnungszeitraum"),
            QStringLiteral("Laufendes Jahr"),
            QStringLiteral("Alle Verbindungen"),
            QStringLiteral("Benutzerdefiniert")};
}

QString rangeText(const QDate& from, const QDate& to)
{
    return TextForms::shortDate(from) + QLatin1String(" - ") + TextForms::shortDate(to);
}

QString periodText(const QDate& from, const QDate& to)
{
    return from == to ? TextForms::shortDate(from) : rangeText(from, to);
}

bool ViewerPeriod::ApplyPeriod(int index, const PeriodInputs& in)
{
    const QDate today = in.today;
    std::optional<DateRange> range;
    switch (index) {
    case Heute:
    case Gestern: {
        const QDate day = index == Heute ? today : today.addDays(-1);
        viewFrom = day;
        viewTo = day;
        viewDays = 1;
        periodText = TextForms::shortDate(day);
        // A day filter replaces `filter` but leaves viewFilter as it was.
        filter = LogFilter::day(day);
        return true;
    }
    case AktuellerKalendermonat: {
        const QDate first(today.year(), today.month(), 1);
        // 15.02.2024 gives 01.02.2024 - 29.02.2024.
        range = DateRange{first, QDate(today.year(), today.month(), first.daysInMonth())};
        break;
    }
    case LetzterKalendermonat: {
        // Going back as many days as today's day of the month lands on the last day of the month
        // before: 15.03.2024 gives 29.02.2024.
        const QDate last = today.addDays(-today.day());
        range = DateRange{QDate(last.year(), last.month(), 1), last};
        break;
    }
    case AktuellerAbrechnungszeitraum:
        range = in.billingPeriod;
        break;
    case LetzterAbrechnungszeitraum: {
        // The period before the one today lies in; both follow the billing
        // day, so a day the month lacks falls on that month's last day.
        const BillingPeriod current = billingPeriodFor(today, in.billingDay);
        // The day before the current period's start lies in the period before it.
        const BillingPeriod before = billingPeriodFor(current.periodStart.addDays(-1), in.billingDay);
        range = DateRange{before.periodStart, before.periodEnd};
        break;
    }
    case LaufendesJahr:
        range = DateRange{QDate(today.year(), 1, 1), today};
        break;
    case AlleVerbindungen: {
        // The filter is lifted even when no dates are found, so every row counts.
        filter = LogFilter::none();
        // An empty log, or one without any Datum, keeps the period as it was.
        const std::optional<DateRange> all = in.findDateRange ? in.findDateRange() : std::nullopt;
        if (all) {
            viewFrom = all->first;
            viewTo = all->last;
            // 01.01 to 03.01 gives 3 days.
            viewDays = static_cast<int>(viewFrom.daysTo(viewTo)) + 1;
            periodText = rangeText(viewFrom, viewTo);
        }
        return true;
    }
    case Benutzerdefiniert:
        range = in.askUserPeriod ? in.askUserPeriod() : std::nullopt;
        if (!range)
            return false;
        break;
    default:
        return false;
    }
    // An invalid or reversed range, such as a billing period never set, returns false before any
    // field changes.
    if (!range->first.isValid() || !range->last.isValid() || range->last < range->first)
        return false;
    viewFrom = range->first;
    viewTo = range->last;
    viewDays = static_cast<int>(viewFrom.daysTo(viewTo)) + 1;
    // Only the user period shows a single date when it spans one day; the others always show a
    // range.
    periodText = index == Benutzerdefiniert ? ::periodText(viewFrom, viewTo) : rangeText(viewFrom, viewTo);
    viewFilter = LogFilter::range(viewFrom, viewTo);
    filter = viewFilter;
    return true;
}
