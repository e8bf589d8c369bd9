/*
 * Runs xdotool as a child on the display named by the stored environment and returns what it
 * printed. findWindow and pressReturn are both built on run, and pressReturn sends the key only
 * after the focus step has succeeded.
 */
#include "support/xdotool.h"

#include "support/childprocess.h"

#include <QProcess>

QByteArray XDoTool::run(const QStringList& args, bool* ok) const
{
    QProcess p;
    p.setChildProcessModifier(dieWithParent);
    p.setProcessEnvironment(m_env);
    p.start(QStringLiteral("xdotool"), args);
    // Waits ten seconds at most. On timeout `ok` is false and the child is killed, but whatever it
    // printed so far is still returned.
    const bool finished = p.waitForFinished(10000);
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!finished) {
        p.kill();
        p.waitForFinished(1000);
    }
    return p.readAllStandardOutput();
}

qulonglong XDoTool::findWindow(const QString& nameRegex) const
{
    const QByteArray out =
        run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), nameRegex});
    // Only the first match counts. Empty output splits into one empty line whose toULongLong is 0,
    // the "none" answer.
    return out.split('\n').first().trimmed().toULongLong();
}

bool XDoTool::pressReturn(qulonglong window) const
{
    bool ok = false;
    run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}, &ok);
    if (!ok)
        return false;
    run({QStringLiteral("key"), QStringLiteral("Return")}, &ok);
    return ok;
}
