// Reading the interface table against the floor it stands on: one bare
// RTM_GETLINK dump over an open socket. A full reading makes that dump and
// builds the table from it; the tick's usual reading asks for the counters
// alone and is reported beside it. Runs inside a network namespace with
// ten interfaces (lo, veth0 and four more veth pairs); needs root, and says so
// and does nothing without it.

#include "support/benchsupport.h"
#include "metering/iftable.h"
#include "metering/netlinkiftablesource.h"
#include "support/netns.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Send the request, receive and walk the messages, nothing else.
class BareDump
{
public:
    BareDump() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)), m_buffer(32768) {}
    ~BareDump()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BareDump(const BareDump&) = delete;
    BareDump& operator=(const BareDump&) = delete;

    // Number of links in the dump; -1 on failure.
    int run()
    {
        struct
        {
            nlmsghdr header;
            ifinfomsg link;
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        request.header.nlmsg_type = RTM_GETLINK;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++m_seq;
        request.link.ifi_family = AF_UNSPEC;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel) < 0)
            return -1;
        int links = 0;
        for (;;) {
            const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (n <= 0)
                return -1;
            int left = int(n);
            for (auto* h = reinterpret_cast<const nlmsghdr*>(m_buffer.data()); NLMSG_OK(h, left);
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == NLMSG_DONE)
                    return links;
                if (h->nlmsg_type == NLMSG_ERROR)
                    return -1;
                if (h->nlmsg_type == RTM_NEWLINK)
                    ++links;
            }
        }
    }

private:
    int m_fd;
    quint32 m_seq = 0;
    std::vector<char> m_buffer;
};

void BM_BareDump(benchmark::State& state)
{
    BareDump dump;
    int links = 0;
    for (auto _ : state) {
        links = dump.run();
        benchmark::DoNotOptimize(links);
    }
    if (links <= 0)
        state.SkipWithError("the dump failed");
    state.counters["interfaces"] = links;
}

BENCHMARK(BM_BareDump);
BENCHMARK(BM_ReadIfTable);
BENCHMARK(BM_ReadIfTableFull);

} // namespace

int main(int argc, char** argv)
{
    return NetNs::runInside(
        argc, argv,
        [](int c, char** v) {
            if (!NetNs::fromEnvironment()) {
                std::printf("bench_iftable skipped: %s\n", qPrintable(NetNs::unavailableReason()));
                return 0;
            }
            benchmark::Initialize(&c, v);
            if (benchmark::ReportUnrecognizedArguments(c, v))
                return 1;
                    RatioReporter reporter({{"BM_ReadIfTableFull", "BM_BareDump", 1.5}, {"BM_ReadIfTable", "BM_BareDump"}});
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            return 0;
        },
        [](NetNs& ns, QString* error) {
            for (int i = 0; i < 4; ++i) {
                if (!ns.addVethPair(QStringLiteral("vethA%1").arg(i), QStringLiteral("vethB%1").arg(i), true,
                                    error))
                    return false;
            }
            return true;
        });
}
