#pragma once

// Interface tables the test writes row by row, handed to the engine as its
// table source.

#include "metering/iftablebuilder.h"

#include <vector>

// Returns whatever the test set last; `fail` makes the reading fail.
class ScriptedIfTableSource final : public IfTableSource
{
public:
    std::vector<IfRowData> rows;
    bool fail = false;
    int reads = 0;

    bool read(IfTable& table) override
    {
        ++reads;
        if (fail)
            return false;
        table = buildIfTable(rows);
        return true;
    }
};

// An up and running ethernet row with the given counters.
inline IfRowData adapter(quint32 index, const QString& descr, quint64 rx = 0, quint64 tx = 0)
{
    IfRowData r;
    r.index = index;
    r.description = descr;
    r.inOctets = rx;
    r.outOctets = tx;
    return r;
}
