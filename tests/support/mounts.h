#pragma once

// Ways to take the right to write, or the room to write in, away from a test,
// even as root, and to give them back however the test ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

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

// Runs as an ordinary user (real and effective ids, so access() answers for it)
// while root keeps the saved id to come back.
class AsOrdinaryUser
{
public:
    static constexpr uid_t Nobody = 65534;
    AsOrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        m_switched = ::setresgid(Nobody, Nobody, 0) == 0 && ::setresuid(Nobody, Nobody, 0) == 0;
    }
    ~AsOrdinaryUser()
    {
        if (m_switched) {
            [[maybe_unused]] const int u = ::setresuid(0, 0, 0);
            [[maybe_unused]] const int g = ::setresgid(0, 0, 0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    // False when running as root failed to drop its rights.
    bool ok() const { return ::geteuid() != 0; }

private:
    bool m_switched = false;
};
