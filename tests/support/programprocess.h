#pragma once

// The end-to-end tests' shared start: why they cannot run here, the key store
// and log prepared for the namespace's adapter, and the real program as a
// child on the test's X server with its output gathered in one file.

#include <QProcess>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

struct AppPaths;
class NetNs;
class XServer;

// Why an end-to-end test cannot run here (no namespace, no X server or
// xdotool); empty when it can. `ns` is the test's namespace, if any.
QString e2eUnavailableReason(const NetNs* ns);

// The key store in `paths` meters the namespace's adapter (by position; by
// name too when `byName`), with `values` (name, text) besides; the log is
// created the way the program creates it. The adapter's position, 0 on failure.
int prepareProgramFiles(const NetNs& ns, const AppPaths& paths,
                        const QList<std::pair<QString, QString>>& values, bool byName = false);

// A value the program wrote into its key, as text (a number as digits); empty when it is not there.
QString programValue(const AppPaths& paths, const QString& name);

class ProgramProcess
{
public:
    // `exe`: the program; `outputFile` gathers the output of every start, one after the other.
    ProgramProcess(const XServer& x, QString exe, QString outputFile);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Starts the program anew (killing one still running); `extra` is added
    // to the X server's environment. False when it does not start.
    bool start(const QProcessEnvironment& extra = {});
    void kill();
    QProcess& process() { return *m_process; }
    // "program output:" and what every start wrote so far.
    QString output() const;

private:
    const XServer& m_x;
    QString m_exe;
    QString m_outputFile;
    std::unique_ptr<QProcess> m_process;
};
