// Any bytes as an answer to the gateway search: read as the router client
// reads it, bounded, never crashing, and never naming a host other than the
// one that sent it.

#include "router/upnpreplies.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto reply = parseSsdpReply(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (reply) {
        const IpAddress sender(reply->location.host());
        const IpAddress other(QStringLiteral("10.0.0.1"));
        if (!pointsAtSender(reply->location, sender) || pointsAtSender(reply->location, other) != (sender == other))
            std::abort();
    }
    return 0;
}
