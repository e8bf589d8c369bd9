#pragma once

// Finds the Internet gateway on the local network and reads its line
// counters, all of it asynchronously on the event loop: the metering tick
// takes the last reading (counters()) and never waits on the network.
//
// Search: SSDP M-SEARCH for InternetGatewayDevice:1 and :2; the answers
// whose description address is plain http on the very host that answered are
// followed one after another. Description: fetched from there, its
// WANCommonInterfaceConfig control address must be on the same host. The
// first device that passes is taken, unless a router is pinned: once the
// router is metered, it is pinned by its UDN and address, and any other
// device that answers is listed (others()) and never asked for counters
// while the router is metered. Unmetered, the pinned router is preferred, and
// another device is taken for the adapter list only when it does not answer
// (a router replaced); picking it pins it.
// The link's speed (GetCommonLinkProperties) bounds what an advance of the
// counters may be (RouterCounters). Counters: the 64-bit
// GetAddonInfos (X_AVM_DE_TotalBytesReceived64/Sent64) where the router
// answers it, else GetTotalBytesReceived and GetTotalBytesSent, asked for
// together; the requests of a poll are built once for the device. Every request
// (UpnpHttp) has a time-out and a size limit, follows no redirect and uses no
// proxy, and goes over the connection the router kept open where it did.
// A router that stops answering is searched for again every
// Config::searchAgain, while the known address is still polled. All of this
// only while the client is active (setActive); a router metered again starts
// from a fresh reading, not from the one before the pause.

#include "router/routercounters.h"
#include "router/upnphttp.h"
#include "router/upnpreplies.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class DatagramSocket;

struct RouterDevice
{
    QString friendlyName;
    QString manufacturer;
    QString modelName;
    QString modelNumber;
    QString udn;
    QString serviceType;
    QUrl location;
    QUrl control;
    bool counters64 = false;
    // The link's speed in bit/s (GetCommonLinkProperties); 0: not told.
    quint64 downBitsPerSecond = 0;
    quint64 upBitsPerSecond = 0;
};

// Where to search and how often to ask; tests search a unicast port and wait less.
struct RouterClientConfig
{
    IpAddress searchAddress{QStringLiteral("239.255.255.250")};
    quint16 searchPort = 1900;
    std::chrono::milliseconds poll{5000};
    std::chrono::milliseconds searchWait{3000};
    std::chrono::milliseconds requestTimeout{3000};
    std::chrono::milliseconds searchAgain{30000};
};

class RouterClient final : public QObject
{
    Q_OBJECT

public:
    using Config = RouterClientConfig;

    static constexpr std::chrono::milliseconds MinPoll{1000};
    // Half the time 2^32 bytes take at 1 Gbit/s: a wrap is still told from a restart.
    static constexpr std::chrono::milliseconds MaxPoll{15000};
    static constexpr std::chrono::milliseconds DefaultPoll{5000};
    static inline const QString AddonAction = QStringLiteral("GetAddonInfos");
    static inline const QString ReceivedAction = QStringLiteral("GetTotalBytesReceived");
    static inline const QString SentAction = QStringLiteral("GetTotalBytesSent");
    static inline const QString Received64 = QStringLiteral("NewX_AVM_DE_TotalBytesReceived64");
    static inline const QString Sent64 = QStringLiteral("NewX_AVM_DE_TotalBytesSent64");
    static inline const QString LinkAction = QStringLiteral("GetCommonLinkProperties");
    // Other devices listed at most; more are not looked at.
    static constexpr qsizetype MaxOthers = 8;

    explicit RouterClient(const Clock& clock, Config config = Config(), QObject* parent = nullptr);
    ~RouterClient() override;

    // Searches, then polls; again while nothing is found.
    void start();
    // Searches once now (the adapter list is about to be shown), unless a
    // search is running.
    void searchNow();
    // While active (from the start), the router is polled and, while not
    // found or not answering, searched for again; inactive, it is left alone
    // but for searchNow(): nothing goes on the network for a router nobody meters.
    void setActive(bool active);
    bool active() const { return m_active; }
    // Clamped to [MinPoll, MaxPoll].
    void setPollInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds pollInterval() const { return m_config.poll; }

    bool found() const { return m_found; }
    bool searching() const { return m_searching; }
    const RouterDevice& device() const { return m_device; }
    const RouterCounters& counters() const { return m_counters; }
    // Devices that answered the search besides the pinned router, each once.
    const QList<RouterDevice>& others() const { return m_others; }

    // The pinned router as "UDN@address", empty while none is; a text of that
    // form pins it (the router chosen in an earlier run), anything else unpins.
    QString pinText() const;
    void setPinText(const QString& text);

signals:
    // After every answer, failed poll, found device or fruitless search.
    void changed();

private:
    using Done = std::function<void(std::optional<QByteArray>)>;

    void search();
    void readDatagrams();
    void searchEnded();
    void describe(const QUrl& location);
    void describeNext();
    void examine(RouterDevice device);
    bool pinnedElsewhere(const RouterDevice& device) const;
    void listOther(const RouterDevice& device);
    void pinDevice();
    void adopt(RouterDevice device, std::optional<RouterCounters::Sample> first);
    void poll();
    void pollDone(std::optional<RouterCounters::Sample> sample);
    void preparePoll();
    std::optional<RouterCounters::Sample> reading(const UpnpHttp::Answers& answers) const;
    void fetch(const QUrl& url, const QString& action, qsizetype limit, Done done);
    void soap(const QUrl& control, const QString& serviceType, const QString& action,
              std::function<void(std::optional<SoapAnswer>)> done);
    RouterCounters::Sample sampleNow() const;

    const Clock& m_clock;
    Config m_config;
    DatagramSocket* m_socket = nullptr;
    UpnpHttp* m_http = nullptr;
    QTimer m_pollTimer;
    QTimer m_searchTimer;
    QElapsedTimer m_monotonic;
    qint64 m_lastSearchMs = -1;
    bool m_searching = false;
    bool m_describing = false;
    bool m_polling = false;
    bool m_found = false;
    bool m_active = true;
    int m_failures = 0;
    RouterDevice m_device;
    // Set while the router is metered, or by setPinText.
    QString m_pinUdn;
    QString m_pinHost;
    bool m_pinned = false;
    QList<RouterDevice> m_others;
    // Answers of this search waiting for the description being fetched.
    QList<QUrl> m_pending;
    // Unmetered: the first other device of this search, listed at its end
    // unless the pinned router answers.
    std::optional<RouterDevice> m_candidate;
    struct PollRequests
    {
        HttpTarget target;
        QList<QByteArray> bytes;
    };
    // Nothing when the control address cannot be asked (it then counts as not answering).
    std::optional<PollRequests> m_pollRequests;
    RouterCounters m_counters;
};
