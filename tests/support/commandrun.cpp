/*
 * Runs a program to its end under a time limit and gathers its exit status and both outputs.
 */
#include "support/commandrun.h"

#include "support/childprocess.h"

#include <QProcess>

CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess p;
    p.setChildProcessModifier(dieWithParent);
    p.start(program, arguments);
    CommandResult r;
    if (!p.waitForStarted(timeoutMs))
        return r;
    // Closing standard input lets a program that reads it see the end of its input instead of
    // waiting out the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
