#pragma once

// A scripted Internet gateway on the loopback (tests/support/igd_responder.py):
// SSDP answers on a UDP port of 127.0.0.1 (the client searches there instead
// of the multicast group), the description and SOAP over HTTP, as the state
// set here says at each request. A second server on 127.0.0.2 stands for
// "another host" and counts what reaches it; with "impostor" in the state, a
// third device on 127.0.0.3 answers every search first.

#include "router/routerclient.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class IgdResponder
{
public:
    IgdResponder() = default;
    ~IgdResponder();
    IgdResponder(const IgdResponder&) = delete;
    IgdResponder& operator=(const IgdResponder&) = delete;

    // Starts it with `state`; false with the reason when it does not come up.
    bool start(const QJsonObject& state, QString* error);
    // Replaces the whole state; the next request sees it.
    void set(const QJsonObject& state);
    // Changes some keys of the state.
    void merge(const QJsonObject& changes);
    const QJsonObject& state() const { return m_state; }

    quint16 ssdpPort() const { return m_ssdpPort; }
    quint16 httpPort() const { return m_httpPort; }
    // Requests that reached the other host.
    int elsewhereHits() const;
    // What reached the impostor: "GET /desc.xml", "POST GetTotalBytesReceived", ...
    QStringList impostorRequests() const;
    // With "pipeline" set: how many SOAP requests the last read brought (0 before any).
    int lastBatch() const;
    // A client that searches here and polls, answers and searches again
    // within about a second, so a test sees each step soon.
    RouterClient::Config quickClient() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QJsonObject m_state;
    quint16 m_ssdpPort = 0;
    quint16 m_httpPort = 0;
};
