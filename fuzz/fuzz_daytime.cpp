// Any bytes as the daytime server's reply: read as the clock synchronisation
// reads it, never past its first 26 characters, never crashing.

#include "timesync/daytime.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)parseDaytimeReply(QString::fromLatin1(reply));
    return 0;
}
