/*
 * Builds an interface table as one byte buffer: a 4-byte little-endian row count, then fixed-size
 * rows, with each row's full 64-bit byte counters kept in two parallel vectors. appendIfRow lays
 * out one row from IfRowData, and appendIfRowOf copies a row from another table. setIfRowCounters
 * rewrites a row's counters in place, and buildIfTable sorts rows by index and then appends each
 * one. Every append goes through appendRowBytes, which keeps the count header equal to the
 * vectors' size.
 */
#include "metering/iftablebuilder.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Only the low 32 bits are stored, so 2^32 + 5 is written as 5.
void put32(char* row, int offset, quint64 value)
{
    qToLittleEndian<quint32>(static_cast<quint32>(value), row + offset);
}

void putCounters(char* row, const IfRowData& d)
{
    put32(row, IfRow::dwInOctets, d.inOctets);
    put32(row, IfRow::dwInUcastPkts, d.inUcastPkts);
    put32(row, IfRow::dwInNUcastPkts, d.inNUcastPkts);
    put32(row, IfRow::dwInDiscards, d.inDiscards);
    put32(row, IfRow::dwInErrors, d.inErrors);
    put32(row, IfRow::dwInUnknownProtos, d.inUnknownProtos);
    put32(row, IfRow::dwOutOctets, d.outOctets);
    put32(row, IfRow::dwOutUcastPkts, d.outUcastPkts);
    put32(row, IfRow::dwOutNUcastPkts, d.outNUcastPkts);
    put32(row, IfRow::dwOutDiscards, d.outDiscards);
    put32(row, IfRow::dwOutErrors, d.outErrors);
}

// Appends one row's bytes and its full byte counters, and counts it.
void appendRowBytes(IfTable& table, const char* row, quint64 inOctets, quint64 outOctets)
{
    // The header is created on the first append if it is missing, so row k always starts at byte 4
    // + (k - 1) * IfRow::Size.
    if (table.buffer.size() < 4)
        table.buffer = QByteArray(4, '\0');
    table.buffer.append(row, IfRow::Size);
    table.inOctets64.push_back(inOctets);
    table.outOctets64.push_back(outOctets);
    // The count comes from the vector's size and is rewritten after every append.
    qToLittleEndian<quint32>(quint32(table.inOctets64.size()), table.buffer.data());
}

} // namespace

void appendIfRow(IfTable& table, const IfRowData& d)
{
    char row[IfRow::Size] = {};

    // 255 units leave the name NUL-terminated; a surrogate pair is never split.
    qsizetype nameLen = std::min<qsizetype>(d.name.size(), 255);
    // This is reached only when the name is cut, so nameLen is 255 and nameLen - 1 is a valid
    // position.
    if (nameLen < d.name.size() && d.name.at(nameLen - 1).isHighSurrogate())
        --nameLen;
    const QString name = d.name.left(nameLen);
    // The row starts zeroed, so the units after the copied name stay NUL.
    std::memcpy(row + IfRow::wszName, name.utf16(), size_t(name.size()) * 2);
    put32(row, IfRow::dwIndex, d.index);
    put32(row, IfRow::dwType, d.type);
    put32(row, IfRow::dwMtu, d.mtu);
    put32(row, IfRow::dwSpeed, d.speed);
    const auto addrLen = std::min<qsizetype>(d.physAddr.size(), 8);
    put32(row, IfRow::dwPhysAddrLen, quint32(addrLen));
    std::memcpy(row + IfRow::bPhysAddr, d.physAddr.constData(), size_t(addrLen));
    put32(row, IfRow::dwAdminStatus, d.adminStatus);
    put32(row, IfRow::dwOperStatus, d.operStatus);
    put32(row, IfRow::dwLastChange, d.lastChange);
    putCounters(row, d);
    put32(row, IfRow::dwOutQLen, d.outQLen);
    // The description is cut on a character boundary so no UTF-8 sequence is split.
    QByteArray descr = d.description.toUtf8();
    if (descr.size() > IfRow::DescrSize - 1) {
        qsizetype cut = IfRow::DescrSize - 1;
        // The loop steps back over continuation bytes (10xxxxxx) to the lead byte, and truncate
        // drops that whole sequence.
        while (cut > 0 && (static_cast<quint8>(descr.at(cut)) & 0xC0) == 0x80)
            --cut;
        descr.truncate(cut);
    }
    put32(row, IfRow::dwDescrLen, quint32(descr.size()));
    std::memcpy(row + IfRow::bDescr, descr.constData(), size_t(descr.size()));

    appendRowBytes(table, row, d.inOctets, d.outOctets);
}

void appendIfRowOf(IfTable& table, const IfTable& from, quint32 k)
{
    const QByteArray row = from.row(k);
    if (!row.isEmpty())
        appendRowBytes(table, row.constData(), from.inOctets64[k - 1], from.outOctets64[k - 1]);
}

void setIfRowCounters(IfTable& table, quint32 k, const IfRowData& d)
{
    // A k of 0 or past the last row is ignored.
    if (k < 1 || k > table.rowCount())
        return;
    putCounters(table.buffer.data() + 4 + qsizetype(k - 1) * IfRow::Size, d);
    table.inOctets64[k - 1] = d.inOctets;
    table.outOctets64[k - 1] = d.outOctets;
}

IfTable buildIfTable(std::vector<IfRowData> rows)
{
    // stable_sort keeps rows with equal indices in their input order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const IfRowData& a, const IfRowData& b) { return a.index < b.index; });
    IfTable table;
    // The header is present even for zero rows, and the reserve fits every row.
    table.buffer = QByteArray(4, '\0');
    table.buffer.reserve(4 + qsizetype(rows.size()) * IfRow::Size);
    for (const auto& r : rows)
        appendIfRow(table, r);
    return table;
}
