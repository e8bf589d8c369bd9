#include "router/upnphttp.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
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

        const QList<QByteArray> lines = rest.first(end).toByteArray().split('\n');
        const QByteArray status = lines.first().trimmed();
        bool http11;
        if (status.startsWith("HTTP/1.1 "))
            http11 = true;
        else if (status.startsWith("HTTP/1.0 "))
            http11 = false;
        else
            return HttpParse::Bad;
        const auto code = decimal(status.mid(9, 3));
        if (!code || *code < 100 || *code > 599 || (status.size() > 12 && status.at(12) != ' '))
            return HttpParse::Bad;

        std::optional<qint64> length;
        bool chunked = false;
        bool close = !http11;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.first(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed().toLower();
            if (name == "content-length") {
                const auto n = decimal(value);
                if (!n || (length && *length != *n))
                    return HttpParse::Bad;
                length = n;
            } else if (name == "transfer-encoding") {
                if (value != "chunked")
                    return HttpParse::Bad;
                chunked = true;
            } else if (name == "connection") {
                if (value.contains("close"))
                    close = true;
                else if (value.contains("keep-alive"))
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

// One request and its response; deletes itself once `done` has run.
class UpnpHttp::Exchange final : public QObject
{
public:
    Exchange(UpnpHttp& http, QUrl url, QByteArray request, qsizetype limit, Done done)
        : QObject(&http), m_http(&http), m_url(std::move(url)), m_request(std::move(request)), m_limit(limit),
          m_done(std::move(done))
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { finish(std::nullopt); });
        m_timer.start(http.m_timeout);
    }

    void start()
    {
        if (QTcpSocket* idle = m_http->takeIdle(m_url)) {
            m_reused = true;
            attach(idle);
            m_socket->write(m_request);
            return;
        }
        open();
    }

private:
    void open()
    {
        m_reused = false;
        auto* socket = new QTcpSocket(this);
        // The router is on the local network: a proxy from the environment must not see these requests.
        socket->setProxy(QNetworkProxy::NoProxy);
        attach(socket);
        connect(socket, &QTcpSocket::connected, this, [this] { m_socket->write(m_request); });
        socket->connectToHost(QHostAddress(m_url.host()), quint16(m_url.port(80)));
    }

    void attach(QTcpSocket* socket)
    {
        m_socket = socket;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &Exchange::readSome);
        connect(socket, &QTcpSocket::disconnected, this, &Exchange::closed);
        connect(socket, &QTcpSocket::errorOccurred, this, &Exchange::closed);
    }

    void readSome()
    {
        m_buffer.append(m_socket->readAll());
        // Whatever the framing claims, no more than this is held.
        if (m_buffer.size() > m_limit + 2 * MaxHttpHeader) {
            finish(std::nullopt);
            return;
        }
        parse(false);
    }

    void closed()
    {
        if (!m_done)
            return;
        m_buffer.append(m_socket->readAll());
        // A kept connection the router had closed meanwhile: once more on a new one.
        if (m_reused && m_buffer.isEmpty()) {
            QTcpSocket* old = m_socket;
            old->disconnect(this);
            old->deleteLater();
            open();
            return;
        }
        parse(true);
        if (m_done)
            finish(std::nullopt);
    }

    void parse(bool closed)
    {
        if (!m_done)
            return;
        HttpResponse response;
        qsizetype used = 0;
        switch (parseHttpResponse(m_buffer, closed, m_limit, response, &used)) {
        case HttpParse::Incomplete:
            return;
        case HttpParse::Bad:
            finish(std::nullopt);
            return;
        case HttpParse::Done:
            break;
        }
        // Nothing may follow an answer to a single request.
        if (response.keepAlive && used == m_buffer.size() && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->disconnect(this);
            m_http->park(m_socket, m_url);
            m_socket = nullptr;
        }
        finish(std::move(response));
    }

    void finish(std::optional<HttpResponse> response)
    {
        if (!m_done)
            return;
        m_timer.stop();
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
        Done done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        // Later, from the event loop, like any answer: the caller may start the next request from it.
        QMetaObject::invokeMethod(
            m_http, [done = std::move(done), response = std::move(response)]() mutable { done(std::move(response)); },
            Qt::QueuedConnection);
    }

    QPointer<UpnpHttp> m_http;
    QUrl m_url;
    QByteArray m_request;
    qsizetype m_limit;
    Done m_done;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_buffer;
    QTimer m_timer;
    bool m_reused = false;
};

UpnpHttp::UpnpHttp(std::chrono::milliseconds timeout, QObject* parent) : QObject(parent), m_timeout(timeout) {}

UpnpHttp::~UpnpHttp() = default;

void UpnpHttp::request(const QUrl& url, const QByteArray& soapAction, const QByteArray& body, qsizetype limit,
                       Done done)
{
    const QHostAddress host(url.host());
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // The request carries only what we checked: an IP address, and no byte that could end a header line.
    if (url.scheme() != QLatin1String("http") || host.isNull() || !printableAscii(path) ||
        !printableAscii(soapAction)) {
        QMetaObject::invokeMethod(this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    const QByteArray hostName = host.protocol() == QAbstractSocket::IPv6Protocol
                                    ? '[' + url.host().toLatin1() + ']'
                                    : url.host().toLatin1();
    QByteArray request = (soapAction.isEmpty() ? QByteArrayLiteral("GET ") : QByteArrayLiteral("POST ")) + path +
                         QByteArrayLiteral(" HTTP/1.1\r\nHost: ") + hostName + ':' +
                         QByteArray::number(url.port(80)) + QByteArrayLiteral("\r\n");
    if (!soapAction.isEmpty()) {
        request += QByteArrayLiteral("Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"") + soapAction +
                   QByteArrayLiteral("\"\r\nContent-Length: ") + QByteArray::number(body.size()) +
                   QByteArrayLiteral("\r\n");
    }
    request += QByteArrayLiteral("\r\n") + body;
    (new Exchange(*this, url, std::move(request), limit, std::move(done)))->start();
}

void UpnpHttp::closeIdle()
{
    if (QTcpSocket* s = std::exchange(m_idle, nullptr)) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

QTcpSocket* UpnpHttp::takeIdle(const QUrl& url)
{
    QTcpSocket* s = m_idle;
    m_idle = nullptr;
    if (!s)
        return nullptr;
    s->disconnect(this);
    if (s->state() == QAbstractSocket::ConnectedState && !s->bytesAvailable() && m_idleHost == url.host() &&
        m_idlePort == url.port(80))
        return s;
    s->abort();
    s->deleteLater();
    return nullptr;
}

void UpnpHttp::park(QTcpSocket* socket, const QUrl& url)
{
    if (m_idle) {
        m_idle->abort();
        m_idle->deleteLater();
    }
    socket->setParent(this);
    m_idle = socket;
    m_idleHost = url.host();
    m_idlePort = url.port(80);
    // Closed by the router while idle: let it go at once.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (m_idle == socket) {
            m_idle = nullptr;
            socket->deleteLater();
        }
    });
}
