#pragma once

// Helpers for the log tests: a second, independent connection to look into a
// log file, and mounts and file flags that are undone however a test ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

// A connection of the test's own to a log file, as another program would hold it.
class RawConnection
{
public:
    explicit RawConnection(const QString& path)
        : m_name(QStringLiteral("raw-%1").arg(reinterpret_cast<quintptr>(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        db.open();
    }
    ~RawConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    bool exec(const QString& sql)
    {
        QSqlQuery q(db());
        return q.exec(sql);
    }

    // All rows of `sql`, each as its list of values; empty on error.
    QList<QVariantList> rows(const QString& sql) const
    {
        QList<QVariantList> result;
        QSqlQuery q(db());
        if (!q.exec(sql))
            return result;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            result << row;
        }
        return result;
    }

    QVariant value(const QString& sql) const
    {
        const auto r = rows(sql);
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }

private:
    QString m_name;
};

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A mount under `dir` that is taken away again when the object goes.
class ScopedMount
{
public:
    static ScopedMount tmpfs(const QString& dir, const QByteArray& size)
    {
        QDir().mkpath(dir);
        const QByteArray target = QFile::encodeName(dir);
        const QByteArray options = "size=" + size;
        return ScopedMount(dir, ::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) == 0);
    }
    // `dir` seen read-only at the same place.
    static ScopedMount readOnlyBind(const QString& dir)
    {
        const QByteArray target = QFile::encodeName(dir);
        if (::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            return ScopedMount(dir, false);
        ScopedMount m(dir, true);
        m.m_ok =
            ::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        return m;
    }
    ScopedMount(ScopedMount&& other) noexcept
        : m_dir(other.m_dir), m_mounted(other.m_mounted), m_ok(other.m_ok)
    {
        other.m_mounted = false;
    }
    ~ScopedMount() { unmount(); }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ScopedMount& operator=(ScopedMount&&) = delete;

    bool ok() const { return m_ok; }
    void unmount()
    {
        if (!m_mounted)
            return;
        const QByteArray target = QFile::encodeName(m_dir);
        if (::umount2(target.constData(), 0) != 0)
            ::umount2(target.constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    ScopedMount(const QString& dir, bool mounted) : m_dir(dir), m_mounted(mounted), m_ok(mounted) {}
    QString m_dir;
    bool m_mounted;
    bool m_ok;
};

// The immutable flag on a file or folder: not even root may change it.
class ScopedImmutable
{
public:
    explicit ScopedImmutable(const QString& path) : m_path(QFile::encodeName(path)) { m_ok = set(true); }
    ~ScopedImmutable()
    {
        if (m_ok)
            set(false);
    }
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    bool ok() const { return m_ok; }

private:
    bool set(bool on)
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    QByteArray m_path;
    bool m_ok = false;
};

// Fills the file system under `dir` up to the last byte.
inline void fillUp(const QString& dir)
{
    QFile f(dir + QStringLiteral("/filler"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size()) {
    }
    const QByteArray byte(1, 'x');
    while (f.write(byte) == 1) {
    }
}
