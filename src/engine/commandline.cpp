/*
 * Joins the arguments after the program name into one text and compares it, upper-cased whole,
 * with /DEV and /MIN.
 */
#include "engine/commandline.h"

QString CommandLineText(const QStringList& arguments)
{
    return arguments.mid(1).join(QLatin1Char(' '));
}

bool isDevSwitch(const QString& cmdLine)
{
    return cmdLine.toUpper() == QLatin1String("/DEV");
}

bool isMinSwitch(const QString& cmdLine)
{
    return cmdLine.toUpper() == QLatin1String("/MIN");
}
