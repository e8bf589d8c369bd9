#pragma once

// The interface table from the Linux kernel over a route netlink socket. A
// full RTM_GETLINK dump is costly for the kernel (it writes every attribute of
// every link), so a reading asks only for the counters (an RTM_GETSTATS dump)
// and takes the rest from the last full dump. A full dump is made again when
// the kernel announces a change of the links (a second socket listens to the
// link group), when the set of links in the counters differs, and after
// `linksRefresh`, since not every change is announced: an alias written to
// sysfs, a speed the driver changes on its own.
// The sockets stay open between readings and are opened afresh after an error.
//
// Mapping onto the row: dwIndex is the ifindex; dwType the IANA ifType of the
// link's hardware type (6 ethernet, 71 wireless, 24 loopback, 23 ppp,
// 131 tunnel, 1 other); dwSpeed the link speed from sysfs in bit/s (0 when the
// driver does not know it, saturated at 2^32 - 1); dwOperStatus 5 while the
// link is up, else 2; the counters are the low 32 bits of the kernel's 64-bit
// counters, the full byte counters travel beside the row; dwLastChange is 0.
// The description is the interface name, followed by its alias in
// parentheses when one is set: "veth0 (Uplink)".

#include "metering/iftable.h"
#include "metering/iftablebuilder.h"

#include <linux/if_link.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// One link of an RTM_GETLINK dump as the kernel describes it; sysfs adds the
// speed and the wireless mark, which settle `row.speed` and `row.type`.
struct NetlinkLink
{
    IfRowData row;
    std::string name;
    unsigned short hardwareType = 0;
    bool operUp = false;
};

// What one received chunk of a dump says: more chunks follow, the dump is
// complete, it ended but raced with a change (ask again), or it failed.
enum class DumpChunk { More, Done, Again, Failed };

// Parses one chunk of the kernel's reply to the dump request numbered `seq`,
// appending its links; `inconsistent` carries over from earlier chunks of the
// same dump. Touches neither a socket nor sysfs, whatever the bytes are.
DumpChunk parseDumpChunk(const char* data, size_t size, quint32 seq, bool& inconsistent,
                         std::vector<NetlinkLink>& links);

// The counters of one link from an RTM_GETSTATS dump.
struct NetlinkStats
{
    quint32 index = 0;
    rtnl_link_stats64 stats{};
};

// As parseDumpChunk, for one chunk of the reply to a counters dump.
DumpChunk parseStatsChunk(const char* data, size_t size, quint32 seq, bool& inconsistent,
                          std::vector<NetlinkStats>& links);

// Sets the row's counters from the kernel's.
void applyLinkStats(IfRowData& row, const rtnl_link_stats64& stats);

class NetlinkIfTableSource final : public IfTableSource
{
public:
    // `sysfsRoot` holds class/net/<name>/speed and the wireless marks; tests
    // point it at a folder of their own.
    explicit NetlinkIfTableSource(const QString& sysfsRoot = QStringLiteral("/sys"),
                                  const QString& procRoot = QStringLiteral("/proc"),
                                  std::chrono::milliseconds linksRefresh = std::chrono::seconds(30));
    ~NetlinkIfTableSource() override;
    NetlinkIfTableSource(const NetlinkIfTableSource&) = delete;
    NetlinkIfTableSource& operator=(const NetlinkIfTableSource&) = delete;

    bool read(IfTable& table) override;
    std::optional<quint32> defaultRouteIndex() override;

private:
    using SteadyClock = std::chrono::steady_clock;
    enum class DumpResult { Ok, Again, Failed };
    enum class Request { Links, Stats };
    // A counters reading: done, in need of a full one, or refused by the kernel.
    enum class StatsResult { Ok, NeedLinks, Failed };

    // What sysfs said about one interface. The speed file is read again only
    // when the link comes up or goes down, and otherwise every few seconds, so
    // a reading costs no file access per interface.
    struct LinkCache
    {
        std::string name;
        bool operUp = false;
        bool wireless = false;
        quint32 speed = 0;
        SteadyClock::time_point speedReadAt;
        quint64 seen = 0;
    };

    bool openSocket();
    void closeSocket();
    void openMonitor();
    bool linksAnnounced();
    bool readLinks(IfTable& table, SteadyClock::time_point now);
    StatsResult readStats(IfTable& table);
    DumpResult request(Request what);
    DumpResult receive(Request what, std::vector<IfRowData>& rows, std::vector<NetlinkStats>& stats,
                       SteadyClock::time_point now);
    void addLink(NetlinkLink&& link, std::vector<IfRowData>& rows, SteadyClock::time_point now);
    std::string sysfsPath(const std::string& name, const char* entry) const;
    std::optional<quint32> indexOfLink(const std::string& name) const;

    std::string m_sysfsRoot;
    QString m_procRoot;
    std::chrono::milliseconds m_linksRefresh;
    int m_fd = -1;
    int m_monitor = -1;
    quint32 m_seq = 0;
    // The table of the last full dump and when it was made; the counters of
    // later readings are written into a copy of it. Empty when the next
    // reading must make a full dump.
    IfTable m_table;
    std::vector<NetlinkStats> m_stats;
    SteadyClock::time_point m_rowsReadAt;
    bool m_statsDump = true;  // false on a kernel that does not know RTM_GETSTATS
    std::vector<char> m_buffer;
    std::unordered_map<int, LinkCache> m_cache;
    quint64 m_generation = 0;
};
