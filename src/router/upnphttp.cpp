#include "router/upnphttp.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Where the header block ends (just past its blank line); -1 when not yet seen.
qsizetype headerEnd(QByteArrayView data)
{
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    if (crlf < 0 && lf < 0)
        return -1;
    if (lf < 0 || (crlf >= 0 && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

std::optional<qint64> decimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<qint64> hex(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 v = 0;
    for (const char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

// The chunked body from `data`; Incomplete while its last chunk has not come.
HttpParse dechunk(QByteArrayView data, qsizetype limit, QByteArray& body, qsizetype& used)
{
    qsizetype pos = 0;
    body.clear();
    for (;;) {
        const qsizetype eol = data.indexOf('\n', pos);
        if (eol < 0)
            return data.size() - pos > 64 ? HttpParse::Bad : HttpParse::Incomplete;
        QByteArrayView line = data.sliced(pos, eol - pos);
        if (const qsizetype semi = line.indexOf(';'); semi >= 0)
            line = line.first(semi);
        const auto size = hex(line.trimmed());
        if (!size || *size > limit - body.size())
            return HttpParse::Bad;
        pos = eol + 1;
        if (*size == 0) {
            // Trailers, up to the blank line.
            for (;;) {
                const qsizetype end = data.indexOf('\n', pos);
                if (end < 0)
                    return data.size() - pos > MaxHttpHeader ? HttpParse::Bad : HttpParse::Incomplete;
                const bool blank = data.sliced(pos, end - pos).trimmed().isEmpty();
                pos = end + 1;
                if (blank) {
                    used = pos;
                    return HttpParse::Done;
                }
            }
        }
        if (data.size() - pos < *size + 1)
            return HttpParse::Incomplete;
        body.append(data.sliced(pos, *size));
        pos += *size;
        // The chunk's own line end: CR LF, or a bare LF.
        if (data.at(pos) == '\r') {
            if (data.size() - pos < 2)
                return HttpParse::Incomplete;
            ++pos;
        }
        if (data.at(pos) != '\n')
            return HttpParse::Bad;
        ++pos;
    }
}

bool is(QByteArrayView text, QByteArrayView lower)
{
    return text.compare(lower, Qt::CaseInsensitive) == 0;
}

bool holds(QByteArrayView text, QByteArrayView lower)
{
    for (qsizetype i = 0; i + lower.size() <= text.size(); ++i) {
        if (is(text.sliced(i, lower.size()), lower))
            return true;
    }
    return false;
}

bool printableAscii(QByteArrayView text)
{
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e || c == '"')
            return false;
    }
    return true;
}

} // namespace

HttpParse parseHttpResponse(QByteArrayView data, bool closed, qsizetype bodyLimit, HttpResponse& out,
                            qsizetype* consumed)
{
    qsizetype start = 0;
    for (;;) {
        const QByteArrayView rest = data.sliced(start);
        const qsizetype end = headerEnd(rest.first(std::min(rest.size(), MaxHttpHeader + 4)));
        if (end < 0)
            return rest.size() > MaxHttpHeader || closed ? HttpParse::Bad : HttpParse::Incomplete;

        // Line by line over the header block as it is: this runs at every piece of an answer that comes.
        const QByteArrayView block = rest.first(end);
        qsizetype eol = block.indexOf('\n');
        const QByteArrayView status = block.first(eol).trimmed();
        bool http11;
        if (status.startsWith("HTTP/1.1 "))
            http11 = true;
        else if (status.startsWith("HTTP/1.0 "))
            http11 = false;
        else
            return HttpParse::Bad;
        const auto code = decimal(status.sliced(9).first(std::min<qsizetype>(3, status.size() - 9)));
        if (!code || *code < 100 || *code > 599 || (status.size() > 12 && status.at(12) != ' '))
            return HttpParse::Bad;

        std::optional<qint64> length;
        bool chunked = false;
        bool close = !http11;
        for (qsizetype from = eol + 1; from < block.size(); from = eol + 1) {
            eol = block.indexOf('\n', from);
            if (eol < 0)
                eol = block.size();
            const QByteArrayView line = block.sliced(from, eol - from);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArrayView name = line.first(colon).trimmed();
            const QByteArrayView value = line.sliced(colon + 1).trimmed();
            if (is(name, "content-length")) {
                const auto n = decimal(value);
                if (!n || (length && *length != *n))
                    return HttpParse::Bad;
                length = n;
            } else if (is(name, "transfer-encoding")) {
                if (!is(value, "chunked"))
                    return HttpParse::Bad;
                chunked = true;
            } else if (is(name, "connection")) {
                if (holds(value, "close"))
                    close = true;
                else if (holds(value, "keep-alive"))
                    close = false;
            }
        }
        const qsizetype bodyStart = start + end;
        if (*code < 200) {
            // An interim answer (100 Continue): the real one follows.
            start = bodyStart;
            continue;
        }

        out.status = int(*code);
        const QByteArrayView body = data.sliced(bodyStart);
        qsizetype used = 0;
        if (*code == 204 || *code == 304) {
            out.body.clear();
        } else if (chunked) {
            const HttpParse p = dechunk(body, bodyLimit, out.body, used);
            if (p != HttpParse::Done)
                return p == HttpParse::Incomplete && closed ? HttpParse::Bad : p;
        } else if (length) {
            if (*length > bodyLimit)
                return HttpParse::Bad;
            if (body.size() < *length)
                return closed ? HttpParse::Bad : HttpParse::Incomplete;
            used = qsizetype(*length);
            out.body = body.first(used).toByteArray();
        } else {
            // Framed by the close alone: never kept open.
            if (body.size() > bodyLimit)
                return HttpParse::Bad;
            if (!closed)
                return HttpParse::Incomplete;
            used = body.size();
            out.body = body.toByteArray();
            close = true;
        }
        out.keepAlive = !close;
        if (consumed)
            *consumed = bodyStart + used;
        return HttpParse::Done;
    }
}

std::optional<HttpRequest> buildHttpRequest(const QUrl& url, QByteArrayView soapAction, QByteArrayView body)
{
    const IpAddress host(url.host());
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // The request carries only what we checked: an IP address, and no byte that could end a header line.
    if (url.scheme() != QLatin1String("http") || host.isNull() || !printableAscii(path) ||
        !printableAscii(soapAction))
        return std::nullopt;
    const QByteArray hostName = host.isIPv6()
                                    ? '[' + url.host().toLatin1() + ']'
                                    : url.host().toLatin1();
    const auto port = quint16(url.port(80));
    QByteArray request = (soapAction.isEmpty() ? QByteArrayLiteral("GET ") : QByteArrayLiteral("POST ")) + path +
                         QByteArrayLiteral(" HTTP/1.1\r\nHost: ") + hostName + ':' + QByteArray::number(port) +
                         QByteArrayLiteral("\r\n");
    if (!soapAction.isEmpty()) {
        request += QByteArrayLiteral("Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"");
        request += soapAction;
        request += QByteArrayLiteral("\"\r\nContent-Length: ") + QByteArray::number(body.size()) +
                   QByteArrayLiteral("\r\n");
    }
    request += QByteArrayLiteral("\r\n");
    request += body;
    return HttpRequest{{host, port}, std::move(request)};
}

// One socket to one router at a time and the requests of one send() on it.
// Kept, with its socket where the router keeps the connection, for the next
// send(): a poll costs no new object, signal connection or timer.
class UpnpHttp::Connection final : public QObject
{
public:
    explicit Connection(UpnpHttp& http) : QObject(&http), m_http(http)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { trouble(); });
    }

    bool idle() const { return !m_done; }

    // Open to `target` with nothing pending: the next requests go over it at once.
    bool keptFor(const HttpTarget& target) const
    {
        return idle() && m_socket && m_target == target && m_socket->isConnected() &&
               m_socket->bytesAvailable() == 0;
    }

    void start(const HttpTarget& target, QList<QByteArray> requests, qsizetype limit, bool together, Done done)
    {
        const bool kept = keptFor(target);
        m_target = target;
        m_requests = std::move(requests);
        m_answers.clear();
        m_limit = limit;
        m_done = std::move(done);
        m_together = together;
        m_oneByOneAfterTrouble = false;
        m_next = 0;
        m_starting = true;
        m_timer.start(m_http.m_timeout);
        if (kept) {
            m_servedBefore = true;
            m_closing = false;
            m_buffer.clear();
            sendMore();
        } else {
            open();
        }
        m_starting = false;
    }

    void dropSocket()
    {
        if (StreamSocket* s = std::exchange(m_socket, nullptr)) {
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
    }

private:
    // A new connection for the requests not yet answered. Nothing of this
    // object is used after connectToHost(): a refusal may end it all at once.
    void open()
    {
        dropSocket();
        m_next = m_answers.size();
        m_servedBefore = false;
        m_closing = false;
        m_buffer.clear();
        auto* socket = new StreamSocket(this);
        m_socket = socket;
        connect(socket, &StreamSocket::connected, this, &Connection::sendMore);
        connect(socket, &StreamSocket::readyRead, this, &Connection::readSome);
        connect(socket, &StreamSocket::disconnected, this, &Connection::closed);
        connect(socket, &StreamSocket::failed, this, &Connection::closed);
        socket->connectTo(m_target.address, m_target.port);
    }

    // Writes the next request, or all that are left when sending together.
    void sendMore()
    {
        const qsizetype end = m_together ? m_requests.size() : m_next + 1;
        if (end - m_next == 1) {
            m_socket->write(m_requests.at(m_next));
        } else {
            QByteArray all;
            for (qsizetype i = m_next; i < end; ++i)
                all += m_requests.at(i);
            m_socket->write(all);
        }
        m_next = end;
        m_heard = false;
    }

    void readSome()
    {
        const QByteArray data = m_socket->readAll();
        if (!m_done) {
            // Nothing was asked: whatever this is, the connection is not used again.
            dropSocket();
            return;
        }
        m_heard = true;
        m_buffer += data;
        // Whatever the framing claims, no more than this is held for the answers outstanding.
        if (m_buffer.size() > (m_next - m_answers.size()) * (m_limit + 2 * MaxHttpHeader)) {
            trouble();
            return;
        }
        take(false);
    }

    void closed()
    {
        if (!m_done) {
            // A kept connection the router closed meanwhile.
            dropSocket();
            return;
        }
        const QByteArray rest = m_socket->readAll();
        if (!rest.isEmpty()) {
            m_heard = true;
            m_buffer += rest;
        }
        dropSocket();
        // A connection that served before, closed by the router before a byte of the answer came (a kept one that
        // timed out meanwhile, or one the router ends after each answer without saying so): once more on a new one.
        if (m_servedBefore && !m_heard) {
            m_timer.start(m_http.m_timeout);
            open();
            return;
        }
        if (m_answers.size() < m_next)
            take(true);
        else
            trouble();  // refused, unreachable: nothing was sent
    }

    // The answers that have come, in order; then the next request or the end.
    void take(bool closed)
    {
        while (m_answers.size() < m_next) {
            HttpResponse response;
            qsizetype used = 0;
            switch (parseHttpResponse(m_buffer, closed, m_limit, response, &used)) {
            case HttpParse::Incomplete:
                return;
            case HttpParse::Bad:
                trouble();
                return;
            case HttpParse::Done:
                break;
            }
            m_buffer.remove(0, used);
            m_servedBefore = true;
            m_closing = !response.keepAlive;
            m_answers.append(std::move(response));
            // The router ends the connection with requests still unanswered.
            if (m_closing && m_answers.size() < m_next) {
                trouble();
                return;
            }
        }
        if (m_answers.size() == m_requests.size()) {
            finish();
            return;
        }
        // One by one: the next request is an exchange of its own.
        m_timer.start(m_http.m_timeout);
        if (!m_closing && m_buffer.isEmpty() && m_socket && m_socket->isConnected())
            sendMore();
        else
            open();
    }

    // Refused, closed, timed out, too long or not HTTP. Requests sent together
    // get one more try one by one, where the router may have failed at that
    // rather than at answering: it answered some of them, it closed the
    // connection, or it never answered requests sent together before.
    void trouble()
    {
        const bool sent = m_next > m_answers.size() || !m_answers.isEmpty();
        if (m_together && sent &&
            (!m_answers.isEmpty() || !m_socket || !m_http.m_together.contains(m_target))) {
            m_together = false;
            m_oneByOneAfterTrouble = true;
            m_timer.start(m_http.m_timeout);
            open();
            return;
        }
        m_timer.stop();
        dropSocket();
        deliver();
    }

    void finish()
    {
        m_timer.stop();
        // Nothing may follow the answers; a connection the router closes is not kept.
        if (m_closing || !m_buffer.isEmpty() || !m_socket || !m_socket->isConnected())
            dropSocket();
        if (m_together && m_requests.size() > 1 && !m_http.m_together.contains(m_target))
            m_http.m_together.append(m_target);
        if (m_oneByOneAfterTrouble && !m_http.m_oneByOne.contains(m_target))
            m_http.m_oneByOne.append(m_target);
        deliver();
    }

    // The answers to the caller, last: it may start the next requests here.
    void deliver()
    {
        Answers answers = std::move(m_answers);
        answers.resize(m_requests.size());
        m_requests.clear();
        m_answers.clear();
        Done done = std::exchange(m_done, nullptr);
        if (m_starting) {
            // Ended within send() itself (refused at once): the caller hears of it later, like of any answer.
            QMetaObject::invokeMethod(
                &m_http, [done = std::move(done), answers = std::move(answers)]() mutable { done(std::move(answers)); },
                Qt::QueuedConnection);
            return;
        }
        done(std::move(answers));
    }

    UpnpHttp& m_http;
    StreamSocket* m_socket = nullptr;
    QTimer m_timer;
    HttpTarget m_target;
    QList<QByteArray> m_requests;
    Answers m_answers;
    qsizetype m_limit = 0;
    Done m_done;
    QByteArray m_buffer;
    qsizetype m_next = 0;          // the first request not yet written on this socket
    bool m_together = false;       // this try writes all requests at once
    bool m_oneByOneAfterTrouble = false;
    bool m_servedBefore = false;   // the socket gave an answer before (here or in an earlier send())
    bool m_heard = false;          // something came on the socket since the last write
    bool m_closing = false;        // the last answer ends the connection
    bool m_starting = false;
};

UpnpHttp::UpnpHttp(std::chrono::milliseconds timeout, QObject* parent) : QObject(parent), m_timeout(timeout) {}

UpnpHttp::~UpnpHttp() = default;

void UpnpHttp::send(const HttpTarget& target, QList<QByteArray> requests, qsizetype limit, Done done)
{
    if (requests.isEmpty()) {
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        return;
    }
    Connection* connection = nullptr;
    Connection* spare = nullptr;
    for (Connection* c : std::as_const(m_connections)) {
        if (c->keptFor(target)) {
            connection = c;
            break;
        }
        if (!spare && c->idle())
            spare = c;
    }
    if (!connection)
        connection = spare ? spare : m_connections.emplace_back(new Connection(*this));
    const bool together = requests.size() > 1 && sendsTogether(target);
    connection->start(target, std::move(requests), limit, together, std::move(done));
}

void UpnpHttp::request(const QUrl& url, const QByteArray& soapAction, const QByteArray& body, qsizetype limit,
                       DoneOne done)
{
    std::optional<HttpRequest> r = buildHttpRequest(url, soapAction, body);
    if (!r) {
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    send(r->target, {std::move(r->bytes)}, limit,
         [done = std::move(done)](Answers answers) { done(std::move(answers.first())); });
}

void UpnpHttp::closeIdle()
{
    for (Connection* c : std::as_const(m_connections)) {
        if (c->idle())
            c->dropSocket();
    }
}
