#include "router/routerclient.h"

#include "common/clock.h"
#include "common/netsocket.h"
#include "router/upnphttp.h"

#include <algorithm>

namespace {

QByteArray searchRequest(const IpAddress& to, quint16 port, const char* target)
{
    return QByteArrayLiteral("M-SEARCH * HTTP/1.1\r\nHOST: ") + to.toString().toLatin1() + ':' +
           QByteArray::number(port) + QByteArrayLiteral("\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ") +
           target + QByteArrayLiteral("\r\n\r\n");
}

// A body of the SOAP request for an action without arguments.
QByteArray envelope(const QString& serviceType, const QString& action)
{
    return QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n"
                             "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:") +
           action.toLatin1() + QByteArrayLiteral(" xmlns:u=\"") + serviceType.toLatin1() +
           QByteArrayLiteral("\"/></s:Body></s:Envelope>\r\n");
}

// The answer to `action` in `answers` at `i`, unless it is missing or a fault.
std::optional<SoapAnswer> soapAnswer(const UpnpHttp::Answers& answers, qsizetype i, const QString& action)
{
    if (i >= answers.size() || !answers.at(i))
        return std::nullopt;
    const HttpResponse& r = *answers.at(i);
    // A SOAP fault comes with status 500 and a body that says which.
    if (r.status != 200 && r.status != 500)
        return std::nullopt;
    std::optional<SoapAnswer> a = parseSoapAnswer(r.body, action);
    if (a && a->fault)
        return std::nullopt;
    return a;
}

} // namespace

RouterClient::RouterClient(const Clock& clock, Config config, QObject* parent)
    : QObject(parent), m_clock(clock), m_config(config)
{
    m_config.poll = std::clamp(m_config.poll, MinPoll, MaxPoll);
    m_monotonic.start();
    m_http = new UpnpHttp(m_config.requestTimeout, this);
    m_pollTimer.setInterval(m_config.poll);
    connect(&m_pollTimer, &QTimer::timeout, this, &RouterClient::poll);
    m_searchTimer.setSingleShot(true);
    connect(&m_searchTimer, &QTimer::timeout, this, &RouterClient::searchEnded);
}

RouterClient::~RouterClient() = default;

void RouterClient::start()
{
    search();
}

void RouterClient::searchNow()
{
    search();
}

void RouterClient::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (!active) {
        m_pollTimer.stop();
        m_http->closeIdle();
        return;
    }
    // What the router counted while nobody metered it is nobody's traffic here.
    m_counters.rebase();
    if (m_found) {
        pinDevice();
        m_pollTimer.start();
        poll();
    } else {
        search();
    }
}

void RouterClient::setPollInterval(std::chrono::milliseconds interval)
{
    m_config.poll = std::clamp(interval, MinPoll, MaxPoll);
    m_pollTimer.setInterval(m_config.poll);
}

void RouterClient::search()
{
    if (m_searching)
        return;
    if (!m_socket) {
        m_socket = new DatagramSocket(this);
        connect(m_socket, &DatagramSocket::readyRead, this, &RouterClient::readDatagrams);
        if (!m_socket->bind()) {
            delete m_socket;
            m_socket = nullptr;
        } else {
            // The search stays on the local network (UPnP asks for a TTL of 2).
            m_socket->setMulticastTtl(2);
        }
    }
    m_lastSearchMs = m_monotonic.elapsed();
    m_searching = true;
    m_pending.clear();
    m_candidate.reset();
    if (m_socket) {
        for (const char* target : {Upnp::IgdV1, Upnp::IgdV2})
            m_socket->send(searchRequest(m_config.searchAddress, m_config.searchPort, target), m_config.searchAddress,
                           m_config.searchPort);
    }
    m_searchTimer.start(m_config.searchWait);
}

void RouterClient::readDatagrams()
{
    while (const std::optional<DatagramSocket::Datagram> datagram = m_socket->receive(Upnp::MaxSsdpReply)) {
        if (!m_searching || datagram->truncated)
            continue;
        const std::optional<SsdpReply> reply = parseSsdpReply(datagram->data);
        // An answer may only send us to the host that gave it.
        if (!reply || !pointsAtSender(reply->location, datagram->sender))
            continue;
        // A device listed already is not asked again, nor one answering twice.
        const bool known = std::any_of(m_others.cbegin(), m_others.cend(),
                                       [&](const RouterDevice& d) { return d.location == reply->location; });
        if (known || m_pending.contains(reply->location))
            continue;
        if (!m_describing)
            describe(reply->location);
        else if (m_pending.size() < MaxOthers)
            m_pending.append(reply->location);
    }
}

void RouterClient::searchEnded()
{
    if (m_describing)
        return;  // the description being fetched ends the search
    if (m_candidate && !m_found && !m_active) {
        RouterDevice device = std::move(*m_candidate);
        m_candidate.reset();
        examine(std::move(device));
        return;
    }
    m_candidate.reset();
    m_searching = false;
    if (!m_found)
        QTimer::singleShot(m_config.searchAgain, this, [this] {
            if (m_active && !m_found)
                search();
        });
    emit changed();
}

void RouterClient::describe(const QUrl& location)
{
    m_describing = true;
    fetch(location, {}, Upnp::MaxDescription, [this, location](std::optional<QByteArray> body) {
        std::optional<GatewayDescription> desc;
        if (body)
            desc = parseGatewayDescription(*body);
        const QUrl control = desc ? controlUrl(*desc, location) : QUrl();
        if (!control.isValid()) {
            // Perhaps another answer of this search leads somewhere better.
            describeNext();
            return;
        }
        RouterDevice device;
        device.friendlyName = desc->friendlyName;
        device.manufacturer = desc->manufacturer;
        device.modelName = desc->modelName;
        device.modelNumber = desc->modelNumber;
        device.udn = desc->udn;
        device.serviceType = desc->wanCommonServiceType;
        device.location = location;
        device.control = control;
        if (pinnedElsewhere(device)) {
            // Not the pinned router, whatever its name: listed, never asked for
            // counters while the router is metered. Unmetered, it is listed as
            // the router when the pinned one does not answer this search.
            listOther(device);
            if (!m_active && !m_candidate)
                m_candidate = device;
            describeNext();
            return;
        }
        examine(std::move(device));
    });
}

// The device is taken: its counters and its link's speed, then adopted.
void RouterClient::examine(RouterDevice device)
{
    m_describing = true;
    const QUrl control = device.control;
    const QString serviceType = device.serviceType;
    // The 64-bit counters where the router has them; its answer is the first reading.
    soap(control, serviceType, AddonAction,
         [this, device = std::move(device)](std::optional<SoapAnswer> answer) mutable {
             std::optional<RouterCounters::Sample> first;
             if (answer && !answer->fault) {
                 const auto rx = parseCounter(answer->values.value(Received64));
                 const auto tx = parseCounter(answer->values.value(Sent64));
                 if (rx && tx) {
                     device.counters64 = true;
                     first = sampleNow();
                     first->rx = *rx;
                     first->tx = *tx;
                     first->wide = true;
                 }
             }
             // The link's speed, where the router tells it, bounds each advance of the counters.
             soap(device.control, device.serviceType, LinkAction,
                  [this, device, first](std::optional<SoapAnswer> link) mutable {
                      if (link && !link->fault) {
                          const auto speed = [&](const char* name) {
                              return parseCounter(link->values.value(QLatin1String(name))).value_or(0);
                          };
                          device.downBitsPerSecond = speed("NewLayer1DownstreamMaxBitRate");
                          device.upBitsPerSecond = speed("NewLayer1UpstreamMaxBitRate");
                      }
                      adopt(std::move(device), first);
                  });
         });
}

// The next answer of this search, or its end.
void RouterClient::describeNext()
{
    m_describing = false;
    if (!m_pending.isEmpty()) {
        describe(m_pending.takeFirst());
        return;
    }
    if (!m_searchTimer.isActive())
        searchEnded();
}

bool RouterClient::pinnedElsewhere(const RouterDevice& device) const
{
    return m_pinned && (device.udn != m_pinUdn || device.location.host() != m_pinHost);
}

void RouterClient::listOther(const RouterDevice& device)
{
    for (RouterDevice& d : m_others) {
        if (d.udn == device.udn && d.location.host() == device.location.host()) {
            d = device;
            return;
        }
    }
    if (m_others.size() < MaxOthers)
        m_others.append(device);
    emit changed();
}

// The router being metered is the one this client keeps to.
void RouterClient::pinDevice()
{
    m_pinUdn = m_device.udn;
    m_pinHost = m_device.location.host();
    m_pinned = true;
    m_others.removeIf([this](const RouterDevice& d) { return !pinnedElsewhere(d); });
}

QString RouterClient::pinText() const
{
    return m_pinned ? m_pinUdn + QLatin1Char('@') + m_pinHost : QString();
}

void RouterClient::setPinText(const QString& text)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    const QString host = at < 0 ? QString() : text.mid(at + 1);
    m_pinned = at >= 0 && !IpAddress(host).isNull() && text.size() <= 2 * Upnp::MaxText;
    m_pinUdn = m_pinned ? text.left(at) : QString();
    m_pinHost = m_pinned ? host : QString();
}

void RouterClient::adopt(RouterDevice device, std::optional<RouterCounters::Sample> first)
{
    // Another router, or the same one with another kind of counters, starts a new connection.
    if (m_found && (device.udn != m_device.udn || device.counters64 != m_device.counters64))
        m_counters.restart();
    m_device = std::move(device);
    m_counters.setLineRate(m_device.downBitsPerSecond, m_device.upBitsPerSecond);
    if (m_active)
        pinDevice();
    m_others.removeIf([this](const RouterDevice& d) {
        return d.udn == m_device.udn && d.location.host() == m_device.location.host();
    });
    m_pending.clear();
    m_candidate.reset();
    preparePoll();
    m_found = true;
    m_describing = false;
    m_searching = false;
    m_searchTimer.stop();
    // Found: the search socket goes until the next search, rather than being watched at every turn of the event loop.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // One reading even when inactive: the row then shows in the adapter list.
    if (m_active)
        m_pollTimer.start();
    if (first)
        pollDone(first);
    else
        poll();
}

void RouterClient::poll()
{
    if (!m_found || m_polling)
        return;
    if (!m_pollRequests) {
        pollDone(std::nullopt);
        return;
    }
    m_polling = true;
    m_http->send(m_pollRequests->target, m_pollRequests->bytes, Upnp::MaxSoapAnswer,
                 [this](UpnpHttp::Answers answers) { pollDone(reading(answers)); });
}

// The requests of a poll, built once for the device: both counters in one
// answer where the router has 64-bit ones, else received and sent, asked for
// together.
void RouterClient::preparePoll()
{
    m_pollRequests.reset();
    PollRequests p;
    const QStringList actions = m_device.counters64 ? QStringList{AddonAction} : QStringList{ReceivedAction, SentAction};
    for (const QString& action : actions) {
        const QString soapAction = m_device.serviceType + QLatin1Char('#') + action;
        const std::optional<HttpRequest> r =
            buildHttpRequest(m_device.control, soapAction.toLatin1(), envelope(m_device.serviceType, action));
        if (!r)
            return;
        p.target = r->target;
        p.bytes.append(r->bytes);
    }
    m_pollRequests = std::move(p);
}

std::optional<RouterCounters::Sample> RouterClient::reading(const UpnpHttp::Answers& answers) const
{
    std::optional<quint64> rx;
    std::optional<quint64> tx;
    if (m_device.counters64) {
        if (const auto a = soapAnswer(answers, 0, AddonAction)) {
            rx = parseCounter(a->values.value(Received64));
            tx = parseCounter(a->values.value(Sent64));
        }
    } else {
        if (const auto a = soapAnswer(answers, 0, ReceivedAction))
            rx = parseCounter(a->values.value(QStringLiteral("NewTotalBytesReceived")));
        if (const auto a = soapAnswer(answers, 1, SentAction))
            tx = parseCounter(a->values.value(QStringLiteral("NewTotalBytesSent")));
    }
    if (!rx || !tx)
        return std::nullopt;
    RouterCounters::Sample s = sampleNow();
    s.rx = *rx;
    s.tx = *tx;
    s.wide = m_device.counters64;
    return s;
}

void RouterClient::pollDone(std::optional<RouterCounters::Sample> sample)
{
    m_polling = false;
    if (sample) {
        m_failures = 0;
        m_counters.answered(*sample);
    } else {
        ++m_failures;
        m_counters.failed(m_clock.now());
        // It may have come back elsewhere (a new address, another port): look while still asking here.
        if (m_active && !m_searching &&
            (m_lastSearchMs < 0 || m_monotonic.elapsed() - m_lastSearchMs >= m_config.searchAgain.count()))
            search();
    }
    emit changed();
}

RouterCounters::Sample RouterClient::sampleNow() const
{
    RouterCounters::Sample s;
    s.atMs = m_monotonic.elapsed();
    // In UTC: the local time would cost a time-zone lookup at every poll; the texts convert it.
    s.at = QDateTime::fromMSecsSinceEpoch(m_clock.msecsSinceEpoch(), Qt::UTC);
    return s;
}

void RouterClient::soap(const QUrl& control, const QString& serviceType, const QString& action,
                        std::function<void(std::optional<SoapAnswer>)> done)
{
    fetch(control, serviceType + QLatin1Char('#') + action, Upnp::MaxSoapAnswer,
          [done = std::move(done), action](std::optional<QByteArray> body) {
              done(body ? parseSoapAnswer(*body, action) : std::nullopt);
          });
}

// `action` empty: a GET of a description; else a SOAP call ("type#Action").
void RouterClient::fetch(const QUrl& url, const QString& action, qsizetype limit, Done done)
{
    QByteArray body;
    if (!action.isEmpty()) {
        const qsizetype hash = action.indexOf(QLatin1Char('#'));
        body = envelope(action.left(hash), action.mid(hash + 1));
    }
    m_http->request(url, action.toLatin1(), body, limit, [done = std::move(done)](std::optional<HttpResponse> r) {
        // A SOAP fault comes with status 500 and a body that says which.
        if (!r || (r->status != 200 && r->status != 500))
            done(std::nullopt);
        else
            done(std::move(r->body));
    });
}
