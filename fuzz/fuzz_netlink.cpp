// Any bytes as one chunk of the kernel's reply to a link dump (request number
// 1), turned into the interface table as a reading would; the same bytes as a
// chunk of the reply to a counters dump, applied to those rows.

#include "metering/iftablebuilder.h"
#include "metering/netlinkiftablesource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A heap copy, aligned as the receive buffer is.
    const std::vector<char> chunk(data, data + size);
    bool inconsistent = false;
    std::vector<NetlinkLink> links;
    parseDumpChunk(chunk.data(), chunk.size(), 1, inconsistent, links);
    std::vector<IfRowData> rows;
    rows.reserve(links.size());
    for (const NetlinkLink& link : links)
        rows.push_back(link.row);
    std::vector<NetlinkStats> stats;
    parseStatsChunk(chunk.data(), chunk.size(), 1, inconsistent, stats);
    for (size_t i = 0; i < rows.size() && i < stats.size(); ++i)
        applyLinkStats(rows[i], stats[i].stats);
    const IfTable table = buildIfTable(std::move(rows));
    // Each row read back as the tick and the adapter list read it.
    for (quint32 k = 1; k <= table.rowCount(); ++k) {
        if (table.findByDescription(table.description(k)) == 0)
            __builtin_trap();
    }
    return 0;
}
