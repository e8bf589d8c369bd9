#pragma once

// The little HTTP the gateway needs: a GET of its description and the SOAP
// POSTs of its counters, with a time-out on each exchange and a limit on what
// is read. A connection the router keeps open is used again for the next
// request to it, so a poll every few seconds costs no new connection each
// time (where the router closes it, the next request opens one). Requests
// asked for together go out in one write and their answers are read as they
// come (HTTP/1.1 pipelining); a router that fails at that but answers them one
// by one gets them one by one from then on. No proxy, no name lookup (the
// address is an IP address checked before), no redirect.

#include "common/netsocket.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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

// Where requests go: an IP address and a port, checked before.
struct HttpTarget
{
    IpAddress address;
    quint16 port = 0;
    bool operator==(const HttpTarget&) const = default;
};

// A request ready to be sent as often as needed: GET `url` when `soapAction`
// is empty, else a POST of `body` as that SOAP action ("serviceType#Action").
// Nothing unless `url` is plain http to an IP address and neither its path
// nor the action holds a byte that could end a header line.
struct HttpRequest
{
    HttpTarget target;
    QByteArray bytes;
};
std::optional<HttpRequest> buildHttpRequest(const QUrl& url, QByteArrayView soapAction, QByteArrayView body);

class UpnpHttp final : public QObject
{
    Q_OBJECT

public:
    // One answer for each request, in their order; nothing for those not
    // answered (refused, closed unanswered, timed out, too long, not HTTP).
    using Answers = QList<std::optional<HttpResponse>>;
    using Done = std::function<void(Answers)>;
    using DoneOne = std::function<void(std::optional<HttpResponse>)>;

    explicit UpnpHttp(std::chrono::milliseconds timeout, QObject* parent = nullptr);
    ~UpnpHttp() override;

    // Sends `requests` (bytes of buildHttpRequest, all to `target`), each
    // answer of at most `limit` bytes. `done` runs once, later, from the event
    // loop (it must not delete this object).
    void send(const HttpTarget& target, QList<QByteArray> requests, qsizetype limit, Done done);
    // One request, built here.
    void request(const QUrl& url, const QByteArray& soapAction, const QByteArray& body, qsizetype limit,
                 DoneOne done);
    // The connections kept open are closed: nothing more will be asked for a while.
    void closeIdle();
    // False once `target` failed at requests sent together and answered them one by one.
    bool sendsTogether(const HttpTarget& target) const { return !m_oneByOne.contains(target); }

private:
    class Connection;
    friend class Connection;

    std::chrono::milliseconds m_timeout;
    QList<Connection*> m_connections;
    // Routers that answered requests sent together, and those that would not.
    QList<HttpTarget> m_together;
    QList<HttpTarget> m_oneByOne;
};
