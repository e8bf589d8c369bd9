#pragma once

// The interface table: a 32-bit row count followed by 860-byte rows in the
// layout of the classic MIB interface row, sorted by interface index and
// addressed by 1-based position. The kernel's 64-bit byte counters travel
// beside each row, since the row's own counters hold only their low 32 bits.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace IfRow {
inline constexpr int Size = 860;
// Byte offsets of the fields inside one row (all dw* fields 32-bit little-endian).
inline constexpr int wszName = 0;  // 256 UTF-16 units
inline constexpr int dwIndex = 512;
inline constexpr int dwType = 516;
inline constexpr int dwMtu = 520;
inline constexpr int dwSpeed = 524;
inline constexpr int dwPhysAddrLen = 528;
inline constexpr int bPhysAddr = 532;  // 8 bytes
inline constexpr int dwAdminStatus = 540;
inline constexpr int dwOperStatus = 544;
inline constexpr int dwLastChange = 548;
inline constexpr int dwInOctets = 552;
inline constexpr int dwInUcastPkts = 556;
inline constexpr int dwInNUcastPkts = 560;
inline constexpr int dwInDiscards = 564;
inline constexpr int dwInErrors = 568;
inline constexpr int dwInUnknownProtos = 572;
inline constexpr int dwOutOctets = 576;
inline constexpr int dwOutUcastPkts = 580;
inline constexpr int dwOutNUcastPkts = 584;
inline constexpr int dwOutDiscards = 588;
inline constexpr int dwOutErrors = 592;
inline constexpr int dwOutQLen = 596;
inline constexpr int dwDescrLen = 600;
inline constexpr int bDescr = 604;  // 256 bytes
inline constexpr int DescrSize = 256;
} // namespace IfRow

struct IfTable
{
    QByteArray buffer;                   // 4-byte count + count × 860-byte rows
    std::vector<quint64> inOctets64;     // per row, the kernel's full counter
    std::vector<quint64> outOctets64;

    quint32 rowCount() const;
    // Row k (1-based) as a view into the buffer; empty when k is out of range.
    QByteArray row(quint32 k) const;
    quint32 dword(quint32 k, int offset) const;
    // Description of row k, cut at its first NUL.
    QString description(quint32 k) const;
    // Position (1-based) of the first row whose description equals `descr`; 0 if none.
    quint32 findByDescription(const QString& descr) const;
    // The interface's own name of row k (wszName), cut at its first NUL.
    QString name(quint32 k) const;
    // Whether name(k) is `name`, without building it: asked at every tick.
    bool nameIs(quint32 k, QStringView name) const;
};

// Where the rows come from: the kernel here, a script in tests.
class IfTableSource
{
public:
    virtual ~IfTableSource() = default;
    // Fills `table` with the current table; false when it cannot be read.
    virtual bool read(IfTable& table) = 0;
    // The interface index of the default route (IPv4, else IPv6); nothing without one.
    virtual std::optional<quint32> defaultRouteIndex() { return std::nullopt; }
};

bool ReadIfTable(IfTableSource& source, IfTable& table);

// The row a first start meters, when no choice was ever stored: the default
// route's interface, else the first interface that is up and not loopback,
// else row 1; 0 for an empty table.
quint32 FirstStartAdapter(const IfTable& table, std::optional<quint32> defaultRouteIndex);
// The entries of the adapter list cbxAdapter: one description per row, in the table's order.
QStringList FillAdapterList(const IfTable& table);

// The bytes as text, up to the first NUL (the fixed-size field's padding is never text).
QString BytesToText(const QByteArray& bytes);
// Six bytes as 00-0C-6E-3A-51-F2.
QString FormatPhysAddr(const QByteArray& bytes);
