#pragma once

// Ways to take the right to write away from a test, even as root, and to give
// it back whatever the test's outcome.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

// A read-only bind mount of a folder over itself; lifted when the guard goes.
class ReadOnlyBind
{
public:
    explicit ReadOnlyBind(const QString& folder) : m_path(QFile::encodeName(folder))
    {
        if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        m_mounted = true;
        m_ok = ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyBind()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    ReadOnlyBind(const ReadOnlyBind&) = delete;
    ReadOnlyBind& operator=(const ReadOnlyBind&) = delete;

    bool ok() const { return m_ok; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    bool m_ok = false;
};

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
