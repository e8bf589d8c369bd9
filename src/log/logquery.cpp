#include "log/logquery.h"

#include <array>

namespace {

const std::array<QLatin1StringView, logFieldCount> kFieldNames = {
    QLatin1StringView("ID"),        QLatin1StringView("Datum"),     QLatin1StringView("Beginn"),
    QLatin1StringView("Ende"),      QLatin1StringView("Dauer"),     QLatin1StringView("VolumenTX"),
    QLatin1StringView("VolumenRX"), QLatin1StringView("Volumen"),   QLatin1StringView("PreisMB"),
    QLatin1StringView("Kosten"),    QLatin1StringView("Interface"),
};

QString fieldList()
{
    QString list;
    for (const auto name : kFieldNames) {
        if (!list.isEmpty())
            list += QLatin1String(", ");
        list += name;
    }
    return list;
}

// Appends the WHERE clause of `filter` to `sql`.
void addWhere(const LogFilter& filter, LogSql& sql)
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

LogSql LogQuery::select() const
{
    LogSql sql{QLatin1String("SELECT ") + fieldList() + QLatin1String(" FROM tbl_Data"), {}};
    addWhere(filter, sql);
    const QLatin1StringView dir(sort.order == Qt::AscendingOrder ? " ASC" : " DESC");
    sql.text += QLatin1String(" ORDER BY ") + logFieldName(sort.field) + dir;
    if (sort.field != LogField::ID)
        sql.text += QLatin1String(", ID ASC");
    return sql;
}

LogSql LogQuery::count() const
{
    LogSql sql{QStringLiteral("SELECT COUNT(*) FROM tbl_Data"), {}};
    addWhere(filter, sql);
    return sql;
}

LogSql LogQuery::sums() const
{
    // SUM keeps whole numbers exact in 64 bits; it is Null over no rows, hence the COALESCE.
    LogSql sql{QStringLiteral("SELECT COALESCE(SUM(Dauer), 0), COALESCE(SUM(VolumenTX), 0), "
                              "COALESCE(SUM(VolumenRX), 0), COALESCE(SUM(Volumen), 0), TOTAL(Kosten) "
                              "FROM tbl_Data"),
               {}};
    addWhere(filter, sql);
    return sql;
}

LogSql LogQuery::datumRange() const
{
    LogSql sql{QStringLiteral("SELECT MIN(Datum), MAX(Datum) FROM tbl_Data"), {}};
    addWhere(filter, sql);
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
