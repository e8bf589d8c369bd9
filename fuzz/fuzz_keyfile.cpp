// Any bytes as the program key's file. The parser must not crash, and what the
// store would write from a parsed file must parse to the very same file again.

#include "settings/registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString header = QStringLiteral("HKEY_LOCAL_MACHINE\\") + programKey();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto written = reformatKeyFile(bytes, header);
    if (!written)
        return 0;
    const auto rewritten = reformatKeyFile(*written, header);
    if (!rewritten || *rewritten != *written)
        std::abort();
    return 0;
}
