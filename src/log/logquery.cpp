#include "log/logquery.h"

#include <array>

namespace {

const std::array<QLatin1StringView, logFieldCount> kFieldNames = {
    QLatin1StringView("ID"),        QLatin1StringView("Datum"),     QLatin1StringView("Beginn"),
    QLatin1StringView("Ende"),      QLatin1StringView("Dauer"),     QLatin1StringView("VolumenTX"),
    QLatin1StringView("VolumenRX"), QLatin1StringView("Volumen"),   QLatin1StringView("PreisMB"),
    QLatin1StringView("Kosten"),    QLatin1StringView("Interface"),
};

} // namespace

QString logFieldName(LogField field)
{
    return QString(kFieldNames[static_cast<std::size_t>(field)]);
}

std::optional<LogField> logFieldAt(int index)
{
    if (index < 0 || index >= logFieldCount)
        return std::nullopt;
    return static_cast<LogField>(index);
}

QString logFieldList()
{
    QString list;
    for (const auto name : kFieldNames) {
        if (!list.isEmpty())
            list += QLatin1String(", ");
        list += name;
    }
    return list;
}

void appendWhere(const LogFilter& filter, LogSql& sql)
{
    switch (filter.kind) {
    case LogFilter::Kind::None:
        return;
    case LogFilter::Kind::Day:
        sql.text += QLatin1String(" WHERE Datum = ?");
        sql.values << logDateText(filter.from);
        return;
    case LogFilter::Kind::Range:
        sql.text += QLatin1String(" WHERE Datum >= ? AND Datum <= ?");
        sql.values << logDateText(filter.from) << logDateText(filter.to);
        return;
    }
}

LogSql logSums(const LogFilter& filter)
{
    // SUM keeps whole numbers exact in 64 bits; it is Null over no rows, hence the COALESCE.
    LogSql sql{QStringLiteral("SELECT COALESCE(SUM(Dauer), 0), COALESCE(SUM(VolumenTX), 0), "
                              "COALESCE(SUM(VolumenRX), 0), COALESCE(SUM(Volumen), 0), TOTAL(Kosten), "
                              "COUNT(*) FROM tbl_Data"),
               {}};
    appendWhere(filter, sql);
    return sql;
}

QString logDateText(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

QString logTimeText(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}
