#pragma once

// Child processes of tests and benchmarks (X servers, the program, helpers)
// must not outlive them, however they end.

// In a child between fork and exec (QProcess::setChildProcessModifier): it
// gets SIGKILL when the process that started it dies.
void dieWithParent();
