#include "metering/netlinkiftablesource.h"

#include "metering/iftablebuilder.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Big enough for the kernel's largest dump chunk; grows if a message ever needs more.
constexpr size_t InitialBufferSize = 32768;
constexpr auto SpeedRefresh = std::chrono::seconds(5);
// A dump that races with an interface coming or going is marked inconsistent; try again.
constexpr int DumpAttempts = 3;

quint32 ianaType(unsigned short hardwareType, bool wireless)
{
    switch (hardwareType) {
    case ARPHRD_ETHER:
        return wireless ? 71 : 6;
    case ARPHRD_IEEE80211:
    case ARPHRD_IEEE80211_PRISM:
    case ARPHRD_IEEE80211_RADIOTAP:
        return 71;
    case ARPHRD_LOOPBACK:
        return 24;
    case ARPHRD_PPP:
        return 23;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_IP6GRE:
    case ARPHRD_NONE: // tun devices and WireGuard: the usual VPN links
        return 131;
    default:
        return 1;
    }
}

// The speed file holds Mbit/s; "-1" or a failed read (EINVAL while the link is
// down) means the driver does not know.
quint32 readSpeed(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return 0;
    const char* end = text + n;
    while (end > text && (end[-1] == '\n' || end[-1] == ' '))
        --end;
    long long mbits = 0;
    const auto [ptr, ec] = std::from_chars(text, end, mbits);
    if (ec != std::errc() || ptr != end || ptr == text || mbits <= 0)
        return 0;
    constexpr long long MaxMbits = 0xFFFFFFFFLL / 1000000;
    return mbits > MaxMbits ? 0xFFFFFFFFu : quint32(mbits * 1000000);
}

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// Interface names never hold '/', but they reach a path here, so make sure.
bool usableInPath(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string attributeText(const rtattr* a)
{
    const auto* data = static_cast<const char*>(RTA_DATA(a));
    return std::string(data, strnlen(data, RTA_PAYLOAD(a)));
}

} // namespace

NetlinkIfTableSource::NetlinkIfTableSource(const QString& sysfsRoot, const QString& procRoot,
                                           std::chrono::milliseconds linksRefresh)
    : m_sysfsRoot(QFile::encodeName(sysfsRoot).toStdString()), m_procRoot(procRoot), m_linksRefresh(linksRefresh),
      m_buffer(InitialBufferSize)
{
}

NetlinkIfTableSource::~NetlinkIfTableSource()
{
    closeSocket();
    if (m_monitor >= 0)
        ::close(m_monitor);
}

bool NetlinkIfTableSource::openSocket()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_fd < 0)
        return false;
    // The tick runs on the window thread: a kernel that never answers must not freeze it.
    timeval timeout{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return true;
}

void NetlinkIfTableSource::closeSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::string NetlinkIfTableSource::sysfsPath(const std::string& name, const char* entry) const
{
    return m_sysfsRoot + "/class/net/" + name + '/' + entry;
}

bool NetlinkIfTableSource::read(IfTable& table)
{
    const auto now = SteadyClock::now();
    if (!openSocket())
        return false;
    // Without the listening socket every reading is a full one.
    openMonitor();
    const bool announced = linksAnnounced();
    StatsResult stats = StatsResult::NeedLinks;
    if (m_statsDump && m_monitor >= 0 && m_table.rowCount() > 0 && !announced && now - m_rowsReadAt < m_linksRefresh)
        stats = readStats(table);
    if (stats == StatsResult::Ok)
        return true;
    if (!readLinks(table, now))
        return false;
    // A kernel that gives the full table but refused the counters alone does not know RTM_GETSTATS.
    if (stats == StatsResult::Failed)
        m_statsDump = false;
    return true;
}

void NetlinkIfTableSource::openMonitor()
{
    if (m_monitor >= 0)
        return;
    m_monitor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_monitor < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK;
    if (::bind(m_monitor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_monitor);
        m_monitor = -1;
        return;
    }
    // What changed before it listened is unknown.
    m_table = IfTable{};
}

bool NetlinkIfTableSource::linksAnnounced()
{
    if (m_monitor < 0)
        return true;
    bool announced = false;
    char message[256];
    for (;;) {
        // Only that something was said counts, so a message may be cut.
        const ssize_t n = ::recv(m_monitor, message, sizeof message, MSG_DONTWAIT | MSG_TRUNC);
        if (n > 0) {
            announced = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return announced;
        // ENOBUFS: announcements were lost. Anything else: listen afresh.
        if (!(n < 0 && errno == ENOBUFS)) {
            ::close(m_monitor);
            m_monitor = -1;
            return true;
        }
        announced = true;
    }
}

bool NetlinkIfTableSource::readLinks(IfTable& table, SteadyClock::time_point now)
{
    std::vector<IfRowData> rows;
    std::vector<NetlinkStats> unused;
    m_table = IfTable{};
    for (int attempt = 0; attempt < DumpAttempts; ++attempt) {
        const bool reused = m_fd >= 0;
        if (!openSocket())
            return false;
        rows.clear();
        ++m_generation;
        DumpResult result = request(Request::Links);
        if (result == DumpResult::Ok)
            result = receive(Request::Links, rows, unused, now);
        if (result == DumpResult::Ok) {
            std::erase_if(m_cache, [this](const auto& entry) { return entry.second.seen != m_generation; });
            table = buildIfTable(std::move(rows));
            m_table = table;
            m_rowsReadAt = now;
            return true;
        }
        // Whatever is left of this dump is thrown away with the socket.
        closeSocket();
        // A socket that failed at once cannot be helped by another; one kept from
        // earlier readings may have gone bad and gets one fresh try.
        if (result == DumpResult::Failed && !reused)
            return false;
    }
    return false;
}

NetlinkIfTableSource::StatsResult NetlinkIfTableSource::readStats(IfTable& table)
{
    std::vector<IfRowData> unused;
    // Kept between readings, so a reading allocates nothing for it.
    std::vector<NetlinkStats>& stats = m_stats;
    stats.clear();
    DumpResult result = request(Request::Stats);
    if (result == DumpResult::Ok)
        result = receive(Request::Stats, unused, stats, {});
    if (result != DumpResult::Ok) {
        closeSocket();
        return result == DumpResult::Failed ? StatsResult::Failed : StatsResult::NeedLinks;
    }
    // A link that came or went since the full dump: the full table is needed.
    if (stats.size() != m_table.rowCount())
        return StatsResult::NeedLinks;
    std::sort(stats.begin(), stats.end(),
              [](const NetlinkStats& a, const NetlinkStats& b) { return a.index < b.index; });
    IfTable fresh = m_table;
    IfRowData counters;
    for (quint32 k = 1; k <= fresh.rowCount(); ++k) {
        const NetlinkStats& link = stats[k - 1];
        if (link.index != fresh.dword(k, IfRow::dwIndex))
            return StatsResult::NeedLinks;
        applyLinkStats(counters, link.stats);
        setIfRowCounters(fresh, k, counters);
    }
    table = std::move(fresh);
    return StatsResult::Ok;
}

NetlinkIfTableSource::DumpResult NetlinkIfTableSource::request(Request what)
{
    struct
    {
        nlmsghdr header;
        union {
            ifinfomsg link;
            if_stats_msg stats;
        };
    } request{};
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++m_seq;
    if (what == Request::Links) {
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        request.header.nlmsg_type = RTM_GETLINK;
        request.link.ifi_family = AF_UNSPEC;
    } else {
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(if_stats_msg));
        request.header.nlmsg_type = RTM_GETSTATS;
        request.stats.family = AF_UNSPEC;
        request.stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    }

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(m_fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(request.header.nlmsg_len) ? DumpResult::Ok : DumpResult::Failed;
}

NetlinkIfTableSource::DumpResult NetlinkIfTableSource::receive(Request what, std::vector<IfRowData>& rows,
                                                               std::vector<NetlinkStats>& stats,
                                                               SteadyClock::time_point now)
{
    bool inconsistent = false;
    std::vector<NetlinkLink> links;
    for (;;) {
        // MSG_TRUNC makes the kernel report a chunk's real size even when it did not fit.
        const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return DumpResult::Failed;
        if (size_t(n) > m_buffer.size()) {
            m_buffer.resize((size_t(n) + 4095) & ~size_t(4095));
            return DumpResult::Again;
        }
        DumpChunk chunk;
        if (what == Request::Links) {
            links.clear();
            chunk = parseDumpChunk(m_buffer.data(), size_t(n), m_seq, inconsistent, links);
            for (NetlinkLink& link : links)
                addLink(std::move(link), rows, now);
        } else {
            chunk = parseStatsChunk(m_buffer.data(), size_t(n), m_seq, inconsistent, stats);
        }
        switch (chunk) {
        case DumpChunk::More:
            break;
        case DumpChunk::Done:
            return DumpResult::Ok;
        case DumpChunk::Again:
            return DumpResult::Again;
        case DumpChunk::Failed:
            return DumpResult::Failed;
        }
    }
}

namespace {

// The link's own attributes; false for a message too short to be a link.
bool parseLink(const nlmsghdr* h, NetlinkLink& out)
{
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return false;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    if (link->ifi_index <= 0)
        return false;

    IfRowData& row = out.row;
    row.index = quint32(link->ifi_index);
    row.adminStatus = (link->ifi_flags & IFF_UP) ? 1 : 2;
    std::string name;
    std::string alias;
    unsigned char operState = IF_OPER_UNKNOWN;
    bool haveStats64 = false;
    rtnl_link_stats64 stats{};

    int left = int(IFLA_PAYLOAD(h));
    for (auto* a = IFLA_RTA(link); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        const size_t size = RTA_PAYLOAD(a);
        switch (a->rta_type) {
        case IFLA_IFNAME:
            name = attributeText(a);
            break;
        case IFLA_IFALIAS:
            alias = attributeText(a);
            break;
        case IFLA_MTU:
            if (size >= 4)
                std::memcpy(&row.mtu, RTA_DATA(a), 4);
            break;
        case IFLA_TXQLEN:
            if (size >= 4)
                std::memcpy(&row.outQLen, RTA_DATA(a), 4);
            break;
        case IFLA_ADDRESS:
            row.physAddr =
                QByteArray(static_cast<const char*>(RTA_DATA(a)), qsizetype(std::min<size_t>(size, 8)));
            break;
        case IFLA_OPERSTATE:
            if (size >= 1)
                operState = *static_cast<const unsigned char*>(RTA_DATA(a));
            break;
        case IFLA_STATS64:
            // Older and newer kernels send shorter or longer structures; take what both know.
            std::memcpy(&stats, RTA_DATA(a), std::min(size, sizeof stats));
            haveStats64 = true;
            break;
        case IFLA_STATS:
            if (!haveStats64) {
                rtnl_link_stats s32{};
                std::memcpy(&s32, RTA_DATA(a), std::min(size, sizeof s32));
                stats.rx_packets = s32.rx_packets;
                stats.tx_packets = s32.tx_packets;
                stats.rx_bytes = s32.rx_bytes;
                stats.tx_bytes = s32.tx_bytes;
                stats.rx_errors = s32.rx_errors;
                stats.tx_errors = s32.tx_errors;
                stats.rx_dropped = s32.rx_dropped;
                stats.tx_dropped = s32.tx_dropped;
                stats.multicast = s32.multicast;
                stats.rx_nohandler = s32.rx_nohandler;
            }
            break;
        default:
            break;
        }
    }

    // Loopback and links without carrier detection report an unknown state but
    // carry IFF_RUNNING while they pass traffic.
    out.operUp = operState == IF_OPER_UP || (link->ifi_flags & IFF_RUNNING);
    row.operStatus = out.operUp ? 5 : 2;
    out.hardwareType = link->ifi_type;

    applyLinkStats(row, stats);

    row.name = QString::fromUtf8(name.data(), qsizetype(name.size()));
    row.description = alias.empty()
                          ? row.name
                          : row.name + QStringLiteral(" (") +
                                QString::fromUtf8(alias.data(), qsizetype(alias.size())) + QLatin1Char(')');
    out.name = std::move(name);
    return true;
}

// The messages of one chunk that answer request `seq`, each handed to `take`.
template <typename Take>
DumpChunk walkChunk(const char* data, size_t size, quint32 seq, bool& inconsistent, Take take)
{
    // The headers are read in place: a chunk received into a buffer of
    // chars carries no alignment promise, so it is copied when it needs one.
    std::vector<nlmsghdr> aligned;
    if (reinterpret_cast<uintptr_t>(data) % alignof(nlmsghdr) != 0) {
        aligned.resize(size / sizeof(nlmsghdr) + 1);
        std::memcpy(aligned.data(), data, size);
        data = reinterpret_cast<const char*>(aligned.data());
    }
    int left = int(std::min<size_t>(size, size_t(std::numeric_limits<int>::max())));
    for (auto* h = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_seq != seq)
            continue;
        if (h->nlmsg_flags & NLM_F_DUMP_INTR)
            inconsistent = true;
        switch (h->nlmsg_type) {
        case NLMSG_DONE:
            if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(int))) {
                int error;
                std::memcpy(&error, NLMSG_DATA(h), sizeof error);
                if (error < 0)
                    return DumpChunk::Failed;
            }
            return inconsistent ? DumpChunk::Again : DumpChunk::Done;
        case NLMSG_ERROR:
            return DumpChunk::Failed;
        default:
            take(h);
            break;
        }
    }
    return DumpChunk::More;
}

// One link's counters; false for a message too short or without them.
bool parseStats(const nlmsghdr* h, NetlinkStats& out)
{
    constexpr size_t Head = NLMSG_ALIGN(sizeof(if_stats_msg));
    if (h->nlmsg_len < NLMSG_LENGTH(Head))
        return false;
    if_stats_msg head;
    std::memcpy(&head, NLMSG_DATA(h), sizeof head);
    if (head.ifindex == 0)
        return false;
    out.index = head.ifindex;
    int left = int(h->nlmsg_len - NLMSG_LENGTH(Head));
    const auto* a = reinterpret_cast<const rtattr*>(static_cast<const char*>(NLMSG_DATA(h)) + Head);
    for (; RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == IFLA_STATS_LINK_64) {
            // Older and newer kernels send shorter or longer structures; take what both know.
            std::memcpy(&out.stats, RTA_DATA(a), std::min<size_t>(RTA_PAYLOAD(a), sizeof out.stats));
            return true;
        }
    }
    return false;
}

} // namespace

DumpChunk parseDumpChunk(const char* data, size_t size, quint32 seq, bool& inconsistent,
                         std::vector<NetlinkLink>& links)
{
    return walkChunk(data, size, seq, inconsistent, [&links](const nlmsghdr* h) {
        NetlinkLink link;
        if (h->nlmsg_type == RTM_NEWLINK && parseLink(h, link))
            links.push_back(std::move(link));
    });
}

DumpChunk parseStatsChunk(const char* data, size_t size, quint32 seq, bool& inconsistent,
                          std::vector<NetlinkStats>& links)
{
    return walkChunk(data, size, seq, inconsistent, [&links](const nlmsghdr* h) {
        NetlinkStats link;
        if (h->nlmsg_type == RTM_NEWSTATS && parseStats(h, link))
            links.push_back(link);
    });
}

void applyLinkStats(IfRowData& row, const rtnl_link_stats64& stats)
{
    row.inOctets = stats.rx_bytes;
    row.outOctets = stats.tx_bytes;
    // The kernel counts received multicast (broadcast included) apart, but not sent multicast.
    row.inNUcastPkts = std::min(stats.multicast, stats.rx_packets);
    row.inUcastPkts = stats.rx_packets - row.inNUcastPkts;
    row.inDiscards = stats.rx_dropped;
    row.inErrors = stats.rx_errors;
    row.inUnknownProtos = stats.rx_nohandler;
    row.outUcastPkts = stats.tx_packets;
    row.outDiscards = stats.tx_dropped;
    row.outErrors = stats.tx_errors;
}

void NetlinkIfTableSource::addLink(NetlinkLink&& link, std::vector<IfRowData>& rows,
                                   SteadyClock::time_point now)
{
    const int index = int(link.row.index);
    const std::string& name = link.name;
    const bool operUp = link.operUp;
    IfRowData& row = link.row;

    LinkCache& cache = m_cache[index];
    const bool fresh = cache.seen == 0 || cache.name != name;
    if (fresh) {
        cache.name = name;
        cache.wireless = link.hardwareType == ARPHRD_ETHER && usableInPath(name) &&
                         (exists(sysfsPath(name, "wireless")) || exists(sysfsPath(name, "phy80211")));
    }
    if (fresh || cache.operUp != operUp || now - cache.speedReadAt >= SpeedRefresh) {
        cache.speed = usableInPath(name) ? readSpeed(sysfsPath(name, "speed")) : 0;
        cache.operUp = operUp;
        cache.speedReadAt = now;
    }
    cache.seen = m_generation;
    row.speed = cache.speed;
    row.type = ianaType(link.hardwareType, cache.wireless);

    rows.push_back(std::move(row));
}

// Asked once at a first start, after a reading: the route tables as the
// kernel prints them for this network namespace, the interface named there
// found among the links of that reading. A default route is the one to 0.0.0.0/0 (::/0); an
// unreachable or blackhole one leads nowhere and counts as none.
std::optional<quint32> NetlinkIfTableSource::defaultRouteIndex()
{
    QFile v4(m_procRoot + QStringLiteral("/net/route"));
    if (v4.open(QIODevice::ReadOnly)) {
        v4.readLine(); // the heading
        while (!v4.atEnd()) {
            const QList<QByteArray> f = v4.readLine().simplified().split(' ');
            // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
            constexpr int RTF_UP = 0x1;
            if (f.size() < 8 || f[1] != "00000000" || f[7] != "00000000")
                continue;
            bool ok = false;
            const int flags = f[3].toInt(&ok, 16);
            if (!ok || !(flags & RTF_UP))
                continue;
            if (const auto index = indexOfLink(f[0].toStdString()))
                return index;
        }
    }
    QFile v6(m_procRoot + QStringLiteral("/net/ipv6_route"));
    if (v6.open(QIODevice::ReadOnly)) {
        while (!v6.atEnd()) {
            const QList<QByteArray> f = v6.readLine().simplified().split(' ');
            // dest plen src splen nexthop metric refcnt use flags iface
            constexpr int RTF_UP = 0x1;
            constexpr int RTF_REJECT = 0x200;
            if (f.size() < 10 || f[0] != QByteArray(32, '0') || f[1] != "00" || f[9] == "lo")
                continue;
            bool ok = false;
            const int flags = f[8].toInt(&ok, 16);
            if (!ok || !(flags & RTF_UP) || (flags & RTF_REJECT))
                continue;
            if (const auto index = indexOfLink(f[9].toStdString()))
                return index;
        }
    }
    return std::nullopt;
}

std::optional<quint32> NetlinkIfTableSource::indexOfLink(const std::string& name) const
{
    for (const auto& [index, link] : m_cache) {
        if (link.name == name)
            return quint32(index);
    }
    return std::nullopt;
}
