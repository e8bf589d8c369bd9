/*
 * Saves the three XDG variables, creates their folders inside the temporary folder and points the
 * variables there. The destructor puts the saved values back.
 */
#include "support/testenv.h"

#include <QDir>

#include <unistd.h>

namespace {
const char* const kVars[3] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
}

TestEnv::TestEnv()
{
    const QString dirs[3] = {configHome(), dataHome(), runtimeDir()};
    for (int i = 0; i < 3; ++i) {
        m_saved[i] = qgetenv(kVars[i]);
        QDir().mkpath(dirs[i]);
        qputenv(kVars[i], dirs[i].toLocal8Bit());
    }
}

TestEnv::~TestEnv()
{
    for (int i = 0; i < 3; ++i)
        qputenv(kVars[i], m_saved[i]);
}

bool TestEnv::isRoot()
{
    return geteuid() == 0;
}
