/*
 * Support for end-to-end tests that run the built program as its own process on an X server inside
 * a test namespace. e2eUnavailableReason() names what is missing, prepareProgramFiles() writes the
 * hive and creates the log, ProgramProcess starts and kills the program with its output in one
 * file, and programValue() reads back a stored value.
 */
#include "support/programprocess.h"

#include "common/paths.h"
#include "log/logdatabase.h"
#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"
#include "settings/registry.h"
#include "support/netns.h"
#include "support/scriptedmessageboxes.h"
#include "support/xserver.h"

#include <QFile>
#include <QStandardPaths>

QString e2eUnavailableReason(const NetNs* ns)
{
    // Checks stop at the first missing need; an empty result means all are met. With no namespace
    // and no NetNs reason, namespaces could be built but this process runs outside one.
    if (!ns) {
        const QString why = NetNs::unavailableReason();
        return why.isEmpty() ? QStringLiteral("not inside a test namespace") : why;
    }
    if (const QString noX = XServer::unavailableReason(); !noX.isEmpty())
        return noX;
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("needs xdotool");
    return {};
}

int prepareProgramFiles(const NetNs& ns, const AppPaths& paths,
                        const QList<std::pair<QString, QString>>& values, bool byName)
{
    NetlinkIfTableSource source;
    IfTable table;
    if (!ReadIfTable(source, table))
        return 0;
    // A result of 0 from findByDescription, like any failed step below, makes the function return
    // 0.
    const int position = int(table.findByDescription(ns.ifName()));
    if (position == 0)
        return 0;
    Registry reg(paths.registryFolder());
    // Position 3, for example, is stored as the text "3"; with byName AdapName also holds the
    // interface name.
    QList<NamedValue> stored = {{QStringLiteral("AdapChoice"), RegValue::fromText(QString::number(position))}};
    if (byName)
        stored.append(NamedValue{QStringLiteral("AdapName"), RegValue::fromText(ns.ifName())});
    for (const auto& [name, text] : values)
        stored.append(NamedValue{name, RegValue::fromText(text)});
    if (!reg.CreateRegKey(RegRoot::HKEY_LOCAL_MACHINE, programKey(), QString())
        || !reg.WriteRegValues(RegRoot::HKEY_LOCAL_MACHINE, programKey(), stored))
        return 0;
    ScriptedMessageBoxes boxes;
    // The queued Yes answers the request to create a missing log database; dbMissing() afterwards
    // means it still does not exist.
    boxes.queueAnswer(MessageBoxes::Answer::Yes);
    LogDatabase log(boxes);
    log.OpenLogDatabase(paths.appPath(), QStringLiteral("icdb.mdb"));
    return log.dbMissing() ? 0 : position;
}

ProgramProcess::ProgramProcess(const XServer& x, QString exe, QString outputFile)
    : m_x(x), m_exe(std::move(exe)), m_outputFile(std::move(outputFile))
{
}

ProgramProcess::~ProgramProcess()
{
    kill();
}

bool ProgramProcess::start(const QProcessEnvironment& extra)
{
    // A second start() first kills the running copy; `extra` entries override the environment
    // prepareChild() set.
    kill();
    m_process = std::make_unique<QProcess>();
    m_x.prepareChild(*m_process);
    if (!extra.isEmpty()) {
        QProcessEnvironment env = m_process->processEnvironment();
        env.insert(extra);
        m_process->setProcessEnvironment(env);
    }
    // Both streams are appended to the same file, so the output of every run builds up there for
    // output().
    m_process->setStandardOutputFile(m_outputFile, QIODevice::Append);
    m_process->setStandardErrorFile(m_outputFile, QIODevice::Append);
    m_process->start(m_exe, {});
    if (!m_process->waitForStarted(10000)) {
        qWarning("cannot start %s: %s", qPrintable(m_exe), qPrintable(m_process->errorString()));
        return false;
    }
    return true;
}

void ProgramProcess::kill()
{
    // Does nothing without a running process; otherwise SIGKILL and up to 10 s to reap it.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    m_process->waitForFinished(10000);
}

QString ProgramProcess::output() const
{
    QFile f(m_outputFile);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("program output: none");
    return QStringLiteral("program output:\n") + QString::fromLocal8Bit(f.readAll());
}

QString programValue(const AppPaths& paths, const QString& name)
{
    Registry reg(paths.registryFolder());
    RegValue v;
    // A missing value reads as an empty string, and a number comes back as decimal text.
    if (!reg.ReadRegValue(RegRoot::HKEY_LOCAL_MACHINE, programKey(), name, v))
        return {};
    return v.isText() ? v.text : QString::number(v.number);
}
