/*
 * Reads fields out of the raw interface table: a little-endian row count in the first four bytes,
 * then fixed-size rows addressed from 1. Every accessor checks the position against both the count
 * and the buffer's size, and answers empty, zero or false when it is out of range. ReadIfTable
 * rejects a freshly read table whose buffer or 64-bit counter vectors are too short for its count.
 * The remaining functions choose a first adapter and turn rows into list entries and text.
 */
#include "metering/iftable.h"


#include <QStringList>
#include <QtEndian>

#include <cstring>

quint32 IfTable::rowCount() const
{
    // A buffer too short for the count reads as an empty table.
    if (buffer.size() < 4)
        return 0;
    return qFromLittleEndian<quint32>(buffer.constData());
}

QByteArray IfTable::row(quint32 k) const
{
    // Row 1 starts at byte 4, row 2 at 864. A k of 0 yields a meaningless offset, but the check
    // below rejects it.
    const qsizetype offset = 4 + qsizetype(k - 1) * IfRow::Size;
    if (k == 0 || k > rowCount() || offset + IfRow::Size > buffer.size())
        return {};
    // A view without a copy: it holds only while the buffer stays alive and unchanged.
    return QByteArray::fromRawData(buffer.constData() + offset, IfRow::Size);
}

quint32 IfTable::dword(quint32 k, int offset) const
{
    const QByteArray r = row(k);
    if (r.isEmpty() || offset < 0 || offset + 4 > IfRow::Size)
        return 0;
    return qFromLittleEndian<quint32>(r.constData() + offset);
}

QString IfTable::description(quint32 k) const
{
    const QByteArray r = row(k);
    if (r.isEmpty())
        return {};
    return BytesToText(r.mid(IfRow::bDescr, IfRow::DescrSize));
}

quint32 IfTable::findByDescription(const QString& descr) const
{
    const quint32 n = rowCount();
    for (quint32 k = 1; k <= n; ++k) {
        if (description(k) == descr)
            return k;
    }
    return 0;
}

QString IfTable::name(quint32 k) const
{
    const QByteArray r = row(k);
    if (r.isEmpty())
        return {};
    // 512 bytes give 256 UTF-16 units. They are copied into an array of char16_t so they can be
    // read as whole units.
    constexpr qsizetype units = (IfRow::dwIndex - IfRow::wszName) / 2;
    char16_t text[units];
    std::memcpy(text, r.constData() + IfRow::wszName, sizeof text);
    qsizetype n = 0;
    while (n < units && text[n] != 0)
        ++n;
    return QString::fromUtf16(text, n);
}

bool IfTable::nameIs(quint32 k, QStringView name) const
{
    const qsizetype offset = 4 + qsizetype(k - 1) * IfRow::Size;
    if (k == 0 || k > rowCount() || offset + IfRow::Size > buffer.size())
        return false;
    constexpr qsizetype units = (IfRow::dwIndex - IfRow::wszName) / 2;
    // The loop reads the unit after the name as its terminator, so a name of 256 units or more
    // answers false.
    if (name.size() >= units)
        return false;
    const char* text = buffer.constData() + offset + IfRow::wszName;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Compares unit by unit in the buffer itself, with no QString built.
        if (qFromLittleEndian<char16_t>(text + 2 * i) != name[i].unicode())
            return false;
    }
    return qFromLittleEndian<char16_t>(text + 2 * name.size()) == 0;
}

bool ReadIfTable(IfTableSource& source, IfTable& table)
{
    if (!source.read(table))
        return false;
    // A table whose rows do not all fit the buffer is a failed reading, never a read past it.
    const quint32 n = table.rowCount();
    // A count of 2 needs at least 4 + 2 × 860 = 1724 bytes and two entries in each 64-bit vector.
    return table.buffer.size() >= 4 + qsizetype(n) * IfRow::Size && table.inOctets64.size() >= n
           && table.outOctets64.size() >= n;
}

quint32 FirstStartAdapter(const IfTable& table, std::optional<quint32> defaultRouteIndex)
{
    constexpr quint32 loopbackType = 24;
    constexpr quint32 operational = 5;
    const quint32 n = table.rowCount();
    if (defaultRouteIndex) {
        for (quint32 k = 1; k <= n; ++k) {
            // The route is matched by the interface index in dwIndex, not by position.
            if (table.dword(k, IfRow::dwIndex) == *defaultRouteIndex)
                return k;
        }
    }
    for (quint32 k = 1; k <= n; ++k) {
        if (table.dword(k, IfRow::dwType) != loopbackType && table.dword(k, IfRow::dwOperStatus) == operational)
            return k;
    }
    return n > 0 ? 1 : 0;
}

QStringList FillAdapterList(const IfTable& table)
{
    QStringList list;
    const quint32 n = table.rowCount();
    for (quint32 k = 1; k <= n; ++k)
        list.append(table.description(k));
    return list;
}

QString BytesToText(const QByteArray& bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    // Decoded as UTF-8 up to the first NUL, or the whole array when it has none.
    return QString::fromUtf8(bytes.constData(), nul < 0 ? bytes.size() : nul);
}

QString FormatPhysAddr(const QByteArray& bytes)
{
    QStringList parts;
    for (int i = 0; i < 6; ++i) {
        // Bytes missing from a short array show as 00. Each byte is two uppercase hex digits, so
        // 0x0c gives "0C".
        const auto b = i < bytes.size() ? static_cast<quint8>(bytes.at(i)) : quint8(0);
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return parts.join(QLatin1Char('-'));
}
