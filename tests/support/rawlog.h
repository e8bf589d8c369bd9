#pragma once

// A connection of the test's own to a log file, as another program holds it:
// for statements the tool would never run, and for the query planner's view.

#include <QString>

class RawLog
{
public:
    explicit RawLog(const QString& path);
    ~RawLog();
    RawLog(const RawLog&) = delete;
    RawLog& operator=(const RawLog&) = delete;

    bool exec(const QString& sql);
    // SQLite's query plan for `sql`, its lines joined.
    QString plan(const QString& sql);

private:
    QString m_name;
};
