/*
 * Writes an output file so that the target path keeps either its old content or the complete new
 * one. open checks what is at the path, creates a fresh temporary file beside it and wraps the
 * descriptor in an FdDevice. The caller writes through that device. commit then syncs the file,
 * checks the path again and renames the temporary over it. discard, also run by the destructor,
 * closes and removes the temporary. System errors become German text through systemErrorText.
 */
#include "report/outputfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Maps errno values to a short German cause. Any other value gets a general one.
QString germanCause(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Der Datenträger ist voll");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung");
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt");
    case ENOENT:
        return QStringLiteral("Der Ordner fehlt");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfads ist kein Ordner");
    case EISDIR:
        return QStringLiteral("Das Ziel ist ein Ordner");
    case ENAMETOOLONG:
        return QStringLiteral("Der Name ist zu lang");
    case EIO:
        return QStringLiteral("Der Datenträger meldet einen Ein-/Ausgabefehler");
    case EPIPE:
        return QStringLiteral("Der Empfänger hat die Ausgabe geschlossen");
    case EBADF:
        return QStringLiteral("Die Ausgabe ist geschlossen");
    case EFBIG:
        return QStringLiteral("Die Datei wird zu groß");
    default:
        break;
    }
    return QStringLiteral("Fehler des Systems");
}

} // namespace

// The German cause, followed by the system's own strerror message in brackets.
QString systemErrorText(int error)
{
    return QStringLiteral("%1 (%2)").arg(germanCause(error), QString::fromLocal8Bit(std::strerror(error)));
}

// Loops until every byte is written, since write may take only part. An interrupted call is
// retried, and a call that writes nothing is reported as a full disk.
qint64 FdDevice::writeData(const char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_errno = n < 0 ? errno : ENOSPC;
            setErrorString(systemErrorText(m_errno));
            return -1;
        }
        done += n;
    }
    return done;
}

OutputFile::OutputFile(const QString& path) : m_path(path) {}

OutputFile::~OutputFile()
{
    discard();
}

// True only for a regular file. For a link, folder, device, FIFO or any other type, the reason
// goes to error. The callers pass lstat results, so a link is judged as itself and never by its
// target.
bool OutputFile::replaceable(const struct stat& st, QString* error) const
{
    QString what;
    if (S_ISREG(st.st_mode))
        return true;
    if (S_ISLNK(st.st_mode))
        what = QStringLiteral("ist ein symbolischer Link; er wird nicht verfolgt.");
    else if (S_ISDIR(st.st_mode))
        what = QStringLiteral("ist ein Ordner, keine Datei.");
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        what = QStringLiteral("ist ein Gerät, keine Datei.");
    else if (S_ISFIFO(st.st_mode))
        what = QStringLiteral("ist eine FIFO, keine Datei.");
    else
        what = QStringLiteral("ist keine gewöhnliche Datei.");
    *error = m_path + QLatin1Char(' ') + what;
    return false;
}

bool OutputFile::open(QString* error)
{
    const QByteArray path = QFile::encodeName(m_path);
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!replaceable(st, error))
            return false;
        m_existed = true;
    } else if (errno != ENOENT) {
        *error = QStringLiteral("%1 kann nicht geprüft werden: %2").arg(m_path, systemErrorText(errno));
        return false;
    }

    // A name of its own beside the path: O_EXCL never follows a link and never
    // takes a file that is there.
    const QFileInfo info(m_path);
    const QString stem = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
    // Up to 100 random names are tried. Only a name that already exists leads to another try; any
    // other failure ends the loop.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temp = stem + QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral(".tmp");
        m_fd = ::open(QFile::encodeName(m_temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        *error = QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2").arg(m_path, systemErrorText(errno));
        m_temp.clear();
        return false;
    }
    // A file replaced keeps its access rights, as a file written in place would.
    if (m_existed)
        ::fchmod(m_fd, st.st_mode & 07777);
    m_device = std::make_unique<FdDevice>(m_fd);
    // Unbuffered, so each write reaches writeData at once and a failure shows on that same write.
    m_device->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

bool OutputFile::commit(QString* error)
{
    if (m_fd < 0)
        return false;
    // The data must be on disk before the rename makes it visible under the path. Without this, a
    // crash could leave the path holding a short file.
    if (::fsync(m_fd) != 0) {
        *error = systemErrorText(errno);
        discard();
        return false;
    }
    ::close(m_fd);
    m_fd = -1;

    const QByteArray from = QFile::encodeName(m_temp);
    const QByteArray to = QFile::encodeName(m_path);
    // What is at the path now: something put there since the open is refused as well.
    struct stat st {};
    const bool there = ::lstat(to.constData(), &st) == 0;
    if (there && !replaceable(st, error)) {
        discard();
        return false;
    }
    // Stays -1 when something is at the path, so the plain rename below replaces it. If renameat2
    // fails for any reason other than EEXIST, control also falls through to that rename.
    int renamed = -1;
    if (!there) {
        // Nothing may appear at the path between the look and the rename.
        renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EEXIST) {
            *error = QStringLiteral("%1 ist während des Exports entstanden und bleibt, wie es ist.").arg(m_path);
            discard();
            return false;
        }
    }
    // A rename replaces the name itself, never what a link there points to.
    if (renamed != 0 && ::rename(from.constData(), to.constData()) != 0) {
        *error = systemErrorText(errno);
        discard();
        return false;
    }
    // The temporary name no longer exists, so discard must not unlink it.
    m_temp.clear();
    // The new name itself lasts only once its folder is synced.
    const int dir = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Can run any number of times: each step clears what it released, so a second call does nothing.
void OutputFile::discard()
{
    m_device.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }
}
