#include "metering/ifinfo.h"

#include "metering/iftable.h"

#include <QStringList>
#include <QtEndian>

namespace {

// Unsigned, so a counter at or above 2^31 never shows as negative.
QString dword(const QByteArray& row, int offset)
{
    return QString::number(qFromLittleEndian<quint32>(row.constData() + offset));
}

} // namespace

QString IfInfoText(const QByteArray& row)
{
    if (row.size() != IfRow::Size)
        return {};
    // Within each block the fields go in the alphabetical order of their names.
    const QStringList lines = {
        QStringLiteral("-------IN-------"),
        dword(row, IfRow::dwInDiscards),
        dword(row, IfRow::dwInErrors),
        dword(row, IfRow::dwInNUcastPkts),
        dword(row, IfRow::dwInOctets),
        dword(row, IfRow::dwInUcastPkts),
        dword(row, IfRow::dwInUnknownProtos),
        QStringLiteral("------OTHER------"),
        dword(row, IfRow::dwAdminStatus),
        dword(row, IfRow::dwDescrLen),
        dword(row, IfRow::dwIndex),
        dword(row, IfRow::dwLastChange),
        dword(row, IfRow::dwMtu),
        dword(row, IfRow::dwOperStatus),
        QStringLiteral("-------OUT-------"),
        dword(row, IfRow::dwOutDiscards),
        dword(row, IfRow::dwOutErrors),
        dword(row, IfRow::dwOutNUcastPkts),
        dword(row, IfRow::dwOutOctets),
        dword(row, IfRow::dwOutQLen),
        dword(row, IfRow::dwOutUcastPkts),
        QStringLiteral("------OTHER------"),
        dword(row, IfRow::dwPhysAddrLen),
        dword(row, IfRow::dwSpeed),
        dword(row, IfRow::dwType),
        // Six bytes whatever dwPhysAddrLen says, as the field holds them.
        FormatPhysAddr(row.mid(IfRow::bPhysAddr, 6)),
        BytesToText(row.mid(IfRow::bDescr, IfRow::DescrSize)),
    };
    return lines.join(QStringLiteral("\r\n"));
}
