#pragma once

// Where an export goes: a file descriptor written with the system's calls, so a
// failure keeps its errno and is said in German, and a file at a path that is
// written beside it and renamed over it once complete. The path's last part is
// never followed: a symbolic link, a device, a FIFO or a folder there is
// refused, so another user's link in a shared folder cannot point the write at
// one of the user's own files, nor root's write replace a device.

#include <QIODevice>
#include <QString>

#include <memory>

#include <sys/stat.h>

// The cause in German, the system's own words after it:
// "Der Datenträger ist voll (No space left on device)".
QString systemErrorText(int error);

// A write-only device on a descriptor it does not own.
class FdDevice final : public QIODevice
{
public:
    explicit FdDevice(int fd) : m_fd(fd) {}
    bool isSequential() const override { return true; }
    // errno of the last failed write; 0 when none failed.
    int lastErrno() const { return m_errno; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    int m_fd;
    int m_errno = 0;
};

class OutputFile
{
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks what is at the path and creates the temporary file beside it;
    // false with the reason.
    bool open(QString* error);
    QIODevice& device() { return *m_device; }
    // Syncs the temporary file and renames it over the path, which must still
    // be a regular file or absent; false with the reason, the path as it was.
    bool commit(QString* error);

private:
    // Whether what lstat found at the path may be replaced; else the reason.
    bool replaceable(const struct stat& st, QString* error) const;
    void discard();

    QString m_path;
    QString m_temp;
    int m_fd = -1;
    bool m_existed = false;
    std::unique_ptr<FdDevice> m_device;
};
