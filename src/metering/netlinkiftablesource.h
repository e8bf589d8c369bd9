#pragma once

// The interface table from the Linux kernel: one RTM_GETLINK dump over a route
// netlink socket per reading. The socket stays open between readings and is
// opened afresh after an error.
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

class NetlinkIfTableSource final : public IfTableSource
{
public:
    // `sysfsRoot` holds class/net/<name>/speed and the wireless marks; tests
    // point it at a folder of their own.
    explicit NetlinkIfTableSource(const QString& sysfsRoot = QStringLiteral("/sys"),
                                  const QString& procRoot = QStringLiteral("/proc"));
    ~NetlinkIfTableSource() override;
    NetlinkIfTableSource(const NetlinkIfTableSource&) = delete;
    NetlinkIfTableSource& operator=(const NetlinkIfTableSource&) = delete;

    bool read(IfTable& table) override;
    std::optional<quint32> defaultRouteIndex() override;

private:
    using SteadyClock = std::chrono::steady_clock;
    enum class DumpResult { Ok, Again, Failed };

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
    DumpResult dump(std::vector<IfRowData>& rows, SteadyClock::time_point now);
    void addLink(NetlinkLink&& link, std::vector<IfRowData>& rows, SteadyClock::time_point now);
    std::string sysfsPath(const std::string& name, const char* entry) const;
    std::optional<quint32> indexOfLink(const std::string& name) const;

    std::string m_sysfsRoot;
    QString m_procRoot;
    int m_fd = -1;
    quint32 m_seq = 0;
    std::vector<char> m_buffer;
    std::unordered_map<int, LinkCache> m_cache;
    quint64 m_generation = 0;
};
