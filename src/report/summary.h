#pragma once

// The figures of the main window outside it: the running connection (from
// its backup in the key store, with the backup's age), today and the billing
// period with the free volume left, as German text or as JSON.

#include "log/totals.h"
#include "metering/tickfigures.h"
#include "report/reportinputs.h"
#include "report/reportlog.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

struct Summary
{
    QDateTime now;
    ReportInputs inputs;
    BillingPeriod period;
    LogSummary day;  // logged rows only
    LogSummary mon;
    // The running connection counts in today and in the period when its
    // backup was written in them; a backup left by a crash weeks ago does not.
    bool runningToday = false;
    bool runningInPeriod = false;
    qint64 runningAgeSeconds = 0;
    qint64 runningDauer = 0;  // from its start to its backup
    double freiVolRest = 0.0;  // MB
    double periodCosts = 0.0;  // base fee, logged rows and the running connection
    double usedMB = 0.0;       // the period's volume, the running connection included
    DisplayFigures withRunning;     // the main window's texts
    DisplayFigures withoutRunning;  // the same without the running connection
};

std::optional<Summary> computeSummary(ReportLog& log, const ReportInputs& inputs, const QDateTime& now,
                                      QString* error);

QString summaryText(const Summary& summary);
QByteArray summaryJson(const Summary& summary);
