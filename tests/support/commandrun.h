#pragma once

// A program run to its end, as a script would run it: its exit status and
// what it wrote to standard output and standard error.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct CommandResult
{
    bool finished = false;  // false: it could not start, crashed or timed out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs = 60000);
