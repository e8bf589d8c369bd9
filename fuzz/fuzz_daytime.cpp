// Any bytes as the daytime server's reply: read as the clock synchronisation
// reads it, never past its first 26 characters, never crashing.

#include "timesync/daytimereply.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)parseDaytimeReply(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
