#pragma once

#include "log/logdatabase.h"

#include <QDate>
#include <QString>

struct BillingPeriod
{
    QDate periodStart;
    QDate periodEnd;  // both days included
};

// The billing period that contains `today` for billing day `billingDay` (1..31);
// a day the month lacks falls on the month's last day.
BillingPeriod billingPeriodFor(const QDate& today, int billingDay);

// Today's totals into `day`; on failure `day` is left as it was.
Status LoadDayTotals(const LogDatabase& log, const QDate& today, LogTotals& day);
// `abTag` is the stored billing day ("15."); sets the period, and its totals
// unless they cannot be read (then `mon` is left as it was).
Status LoadPeriodTotals(const LogDatabase& log, const QDate& today, const QString& abTag, LogTotals& mon,
                        BillingPeriod& period);
