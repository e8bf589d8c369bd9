/*
 * Classifies failures of the log store, from SQLite result codes or errno values, into a few
 * StoreFault kinds and words them in German. refineForFile corrects a Missing when the file exists
 * but is not writable. describeStoreError joins the fault's words, or the step's own words for
 * Other, with the engine's text on a second line.
 */
#include "log/storeerror.h"

#include <cerrno>

StoreFault storeFaultOfSqlite(int resultCode)
{
    // SQLite's primary result codes, which are part of its stable interface.
    switch (resultCode & 0xff) {
    // Masking keeps the primary code of an extended one: 261 (5 + 256) is Locked as well.
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
        return StoreFault::Locked;
    case 3:  // SQLITE_PERM
    case 8:  // SQLITE_READONLY
    case 23: // SQLITE_AUTH
        return StoreFault::NoWriteRight;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return StoreFault::Damaged;
    case 13: // SQLITE_FULL
        return StoreFault::DiskFull;
    case 14: // SQLITE_CANTOPEN
        return StoreFault::Missing;
    default:
        break;
    }
    return StoreFault::Other;
}

StoreFault refineForFile(StoreFault fault, bool fileExists, bool writable)
{
    // An existing file that cannot be opened for writing is a matter of rights, not a missing
    // file.
    if (fault == StoreFault::Missing && fileExists && !writable)
        return StoreFault::NoWriteRight;
    return fault;
}

StoreFault storeFaultOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
        return StoreFault::Missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return StoreFault::NoWriteRight;
    case ENOSPC:
    case EDQUOT:
        return StoreFault::DiskFull;
    case EBUSY:
    case EAGAIN:
        return StoreFault::Locked;
    default:
        break;
    }
    return StoreFault::Other;
}

QString storeFaultText(StoreFault fault)
{
    switch (fault) {
    case StoreFault::Missing:
        return QStringLiteral("Die Datei der Verbindungsdatenbank fehlt oder lässt sich nicht öffnen.");
    case StoreFault::NoWriteRight:
        return QStringLiteral("Keine Schreibrechte für die Verbindungsdatenbank oder ihren Ordner.");
    case StoreFault::DiskFull:
        return QStringLiteral("Der Datenträger der Verbindungsdatenbank ist voll.");
    case StoreFault::Damaged:
        return QStringLiteral("Die Verbindungsdatenbank ist beschädigt.");
    case StoreFault::Locked:
        return QStringLiteral("Die Verbindungsdatenbank ist von einem anderen Programm gesperrt.");
    case StoreFault::Other:
        break;
    }
    // Other has no words of its own; describeStoreError uses the step's text instead.
    return {};
}

QString describeStoreError(StoreFault fault, const QString& stepText, const QString& engineText)
{
    const QString words = fault == StoreFault::Other ? stepText.trimmed() : storeFaultText(fault);
    const QString engine = engineText.trimmed();
    // When one part is empty only the other is returned; Other with a blank step text yields just
    // the engine's text.
    if (words.isEmpty() || engine.isEmpty())
        return words.isEmpty() ? engine : words;
    return words + QLatin1Char('\n') + engine;
}
