#pragma once

// The benchmarks' large log: `rows` connections spread evenly over the days
// from `first` to `last`, created by the tool and filled in one transaction.

#include <QDate>
#include <QString>

bool generateTenYearLog(const QString& appPath, const QString& file, int rows, const QDate& first,
                        const QDate& last);
