/*
 * Drives a python3 gateway script for tests. start writes the state to state.json in a temporary
 * folder, launches the script with that file's path and reads the two ports from its first line;
 * set and merge rewrite the file later. The script's side files next to state.json are read back
 * as counts and request lists.
 */
#include "support/igdresponder.h"

#include "support/childprocess.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

IgdResponder::~IgdResponder()
{
    // Kills a script that is still running and waits up to five seconds, so it has ended before
    // the members, the temporary folder among them, are destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// The state file is written before launch because the script is given its path on the command
// line; `error` must not be null, since both failure paths write it.
bool IgdResponder::start(const QJsonObject& state, QString* error)
{
    set(state);
    const QString source = qEnvironmentVariable("PEGELWART_SOURCE_DIR", QStringLiteral(PW_SOURCE_DIR));
    const QString script = source + QStringLiteral("/tests/support/igd_responder.py");
    m_process.setChildProcessModifier(dieWithParent);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"),
                    {script, QStringLiteral("--state"), m_dir.filePath(QStringLiteral("state.json"))});
    if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(10000)) {
        *error = QStringLiteral("the scripted gateway did not start: %1").arg(m_process.errorString());
        return false;
    }
    // Expects one line "ready <ssdp> <http>": "ready 40123 40124" gives ports 40123 and 40124, and
    // a word that is not a number gives port 0.
    const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
    if (words.size() != 3 || words[0] != "ready") {
        *error = QStringLiteral("the scripted gateway said something else");
        return false;
    }
    m_ssdpPort = quint16(words[1].toUInt());
    m_httpPort = quint16(words[2].toUInt());
    return true;
}

void IgdResponder::set(const QJsonObject& state)
{
    m_state = state;
    // QSaveFile commits by renaming, so the script never reads a half-written file; when the file
    // cannot be opened, only m_state changes.
    QSaveFile f(m_dir.filePath(QStringLiteral("state.json")));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(state).toJson());
        f.commit();
    }
}

void IgdResponder::merge(const QJsonObject& changes)
{
    // Only top-level keys are merged: {a:1,b:2} merged with {b:3,c:4} becomes {a:1,b:3,c:4}, and a
    // nested object is replaced whole.
    QJsonObject s = m_state;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        s.insert(it.key(), it.value());
    set(s);
}

int IgdResponder::elsewhereHits() const
{
    QFile f(m_dir.filePath(QStringLiteral("state.json.elsewhere")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // One hit per newline; 0 until the file exists.
    return int(f.readAll().count('\n'));
}

QStringList IgdResponder::impostorRequests() const
{
    QFile f(m_dir.filePath(QStringLiteral("state.json.impostor")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int IgdResponder::lastBatch() const
{
    QFile f(m_dir.filePath(QStringLiteral("state.json.batches")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Trimmed so the final newline leaves no empty last line: "1\n3\n" gives 3, and an empty file
    // gives 0.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return lines.last().toInt();
}

RouterClient::Config IgdResponder::quickClient() const
{
    using namespace std::chrono_literals;
    RouterClient::Config c;
    // Searches the responder's loopback port directly instead of a multicast group, with every
    // interval under a second.
    c.searchAddress = IpAddress(QStringLiteral("127.0.0.1"));
    c.searchPort = m_ssdpPort;
    c.poll = 1000ms;
    c.searchWait = 700ms;
    c.requestTimeout = 700ms;
    c.searchAgain = 1000ms;
    return c;
}
