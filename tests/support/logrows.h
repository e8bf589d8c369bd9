#pragma once

// What tests read back from a log file, through a connection of their own as
// another program would: every row in ID order, and the number of rows.

#include "log/logdatabase.h"

#include <QList>
#include <QString>

// Every row of the file `log` opened, in ID order; empty when it has none or
// cannot be read.
QList<ConnectionRecord> logRows(const LogDatabase& log);
QList<ConnectionRecord> logRows(const QString& filePath);
// -1 when the file cannot be read.
qint64 logRowCount(const LogDatabase& log);

// Appends `row`, keeping the reason of a failure in `error` for the test's message.
inline bool appended(LogDatabase& log, const ConnectionRecord& row, QString& error)
{
    const Status added = log.appendRow(row);
    error = added.reason();
    return added.ok();
}
