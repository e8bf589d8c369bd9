#pragma once

// Builds interface tables row by row: used by the kernel source and by
// scripted tables in tests and benchmarks.

#include "metering/iftable.h"

struct IfRowData
{
    quint32 index = 0;
    quint32 type = 6;  // IANA ifType: 6 ethernet, 24 loopback, 23 ppp, 71 wireless, 131 tunnel, 1 other
    quint32 mtu = 1500;
    quint32 speed = 0;  // bit/s
    QByteArray physAddr;  // up to 8 bytes
    quint32 adminStatus = 1;  // 1 up, 2 down
    quint32 operStatus = 5;  // 5 operational, 2 disconnected
    quint32 lastChange = 0;
    quint64 inOctets = 0;
    quint64 outOctets = 0;
    quint64 inUcastPkts = 0;
    quint64 inNUcastPkts = 0;
    quint64 inDiscards = 0;
    quint64 inErrors = 0;
    quint64 inUnknownProtos = 0;
    quint64 outUcastPkts = 0;
    quint64 outNUcastPkts = 0;
    quint64 outDiscards = 0;
    quint64 outErrors = 0;
    quint32 outQLen = 0;
    QString description;  // name, and alias if one is set
    QString name;  // wszName, UTF-16
};

// Appends one row in the fixed layout (counters as their low 32 bits, the
// full byte counters beside the row). Rows must be appended in index order.
void appendIfRow(IfTable& table, const IfRowData& row);
// Appends row k (1-based) of `from` as it is, with its 64-bit counters.
void appendIfRowOf(IfTable& table, const IfTable& from, quint32 k);
// Sets the counters of row k (1-based) from `row`, the rest of it as it is.
void setIfRowCounters(IfTable& table, quint32 k, const IfRowData& row);
// Builds a whole table, sorting the rows by index.
IfTable buildIfTable(std::vector<IfRowData> rows);
