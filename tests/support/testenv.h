#pragma once

#include <QString>
#include <QTemporaryDir>

// Points the XDG folders at a fresh temporary folder for the lifetime of the object.
class TestEnv
{
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString root() const { return m_dir.path(); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
    QString runtimeDir() const { return m_dir.path() + QStringLiteral("/runtime"); }

    static bool isRoot();

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[3];
};
