#pragma once

// The command line for scripts and panels: --summary, --export, --check,
// --help, --version. It runs under QCoreApplication, without a display, beside
// a running Pegelwart: it reads the log and the key store and writes neither,
// and never takes the single-instance lock. "/DEV" and "/MIN" stay with the
// desktop program.

#include <QStringList>

// Whether the arguments after the program name ask for the command line: one
// of them begins with "-" and is none of the options of Qt's own desktop
// start-up (-session, -platform, -style, ...), which stay with the window.
bool isReportRun(const QStringList& arguments);

// Builds the QCoreApplication and runs the command; returns the exit status.
int runReport(int argc, char* argv[]);
