#pragma once

// The command line as one text, and the two switches it may be.

#include <QString>
#include <QStringList>

// The arguments after the program name, joined with single blanks.
QString CommandLineText(const QStringList& arguments);

// The whole text, upper-cased, equals the switch; "/DEV /MIN" is neither.
bool isDevSwitch(const QString& cmdLine);
bool isMinSwitch(const QString& cmdLine);
