/*
 * Keeps one process-wide handler pointer; hit() calls it only when one is set.
 */
#include "common/faultpoint.h"

namespace {
FaultPoint::Handler g_handler = nullptr;
}

void FaultPoint::setHandler(Handler handler)
{
    g_handler = handler;
}

void FaultPoint::hit(const char* where)
{
    if (g_handler)
        g_handler(where);
}
