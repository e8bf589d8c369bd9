#pragma once

// The log's errors a user meets, in German words: the engine (SQLite) and the
// file system speak English, and their text alone tells a user little. The
// engine's own text stays beside the words, on a line of its own, for whoever
// looks further.

#include <QString>

enum class StoreFault { Other, Missing, NoWriteRight, DiskFull, Damaged, Locked };

// From SQLite's result code, primary or extended (the low byte decides).
StoreFault storeFaultOfSqlite(int resultCode);
// SQLite says "cannot open" as well for a file whose folder takes no journal
// (a read-only folder or mount): where the file is there but it or its folder
// may not be written, the fault is the write right.
StoreFault refineForFile(StoreFault fault, bool fileExists, bool writable);
// From a failed system call's errno, for the file work around the store.
StoreFault storeFaultOfErrno(int error);

// The German description of `fault`; empty for Other.
QString storeFaultText(StoreFault fault);

// What a box shows: the German description, or `stepText` (Qt's words for
// the failed step) where the fault is none of the known ones, then the
// engine's text on a line of its own. Either part may be missing.
QString describeStoreError(StoreFault fault, const QString& stepText, const QString& engineText);
