#pragma once

// The little HTTP the gateway needs: a GET of its description and the SOAP
// POSTs of its counters, each over a plain TCP socket of its own, with a
// time-out on the whole exchange and a limit on what is read. A connection
// the router keeps open is used again for the next request to it, so a poll
// every few seconds costs no new connection each time (where the router
// closes it, the next request opens one). No proxy, no name lookup (the
// address is an IP address checked before), no redirect.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    // The router keeps the connection open for another request.
    bool keepAlive = false;
};

// One response at the front of `data`, outside input: a status line of
// HTTP/1.0 or 1.1, headers of at most MaxHttpHeader bytes, a body framed by
// Content-Length, chunked, or (with `closed`, the peer having closed) by the
// close, of at most `bodyLimit` bytes. Interim 1xx responses are skipped.
inline constexpr qsizetype MaxHttpHeader = 8 * 1024;
enum class HttpParse { Incomplete, Done, Bad };
HttpParse parseHttpResponse(QByteArrayView data, bool closed, qsizetype bodyLimit, HttpResponse& out,
                            qsizetype* consumed = nullptr);

class UpnpHttp final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(std::optional<HttpResponse>)>;

    explicit UpnpHttp(std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~UpnpHttp() override;

    // GET `url` when `soapAction` is empty, else POST `body` as that SOAP
    // action ("serviceType#Action"). `done` runs once, later, from the event
    // loop: the response, or nothing (refused, closed unanswered, timed out,
    // too long, not HTTP).
    void request(const QUrl& url, const QByteArray& soapAction, const QByteArray& body, qsizetype limit, Done done);
    // The connection kept open is closed: nothing more will be asked for a while.
    void closeIdle();

private:
    class Exchange;
    friend class Exchange;

    // The connection the router kept open after the last answer, and where to.
    QTcpSocket* takeIdle(const QUrl& url);
    void park(QTcpSocket* socket, const QUrl& url);

    std::chrono::milliseconds m_timeout;
    QTcpSocket* m_idle = nullptr;
    QString m_idleHost;
    int m_idlePort = 0;
};
