#pragma once

// A household's use of its line from what its PCs metered: each PC at its own
// adapter, or one of them at the router, which counts the whole line (phones,
// televisions and the PCs alike). Bytes.
#include <QtGlobal>

#include <algorithm>

struct LineShare
{
    qint64 line = 0; // metered at the router
    qint64 pcs = 0;  // metered at the PCs' own adapters

    bool hasLine() const { return line > 0; }
    // The line's use: the router's count where there is one; never less than
    // the PCs' own, which a router metered only since a later start misses.
    qint64 total() const { return hasLine() ? std::max(line, pcs) : pcs; }
    // What the line carried besides the PCs that meter themselves.
    qint64 otherDevices() const { return std::max<qint64>(0, line - pcs); }
};
