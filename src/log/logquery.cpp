#include "log/logquery.h"

#include <array>
#include <cmath>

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

bool isPlausibleFigure(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= double(logRowFigureMax);
}

QString logRowImplausible()
{
    // One test for the four whole figures, at a fraction of the cost of one
    // test each (it runs for every row summed): their bits taken together are
    // negative when one of them is, and at 2^54 or above when one of them is.
    // A figure from 2^53 to 2^54 passes here; such rows still cannot make a
    // sum wrap, SUM fails instead. Null passes; text counts as nothing, as in SUM.
    static const QString condition =
        QStringLiteral("((IFNULL(Dauer, 0) | IFNULL(VolumenTX, 0) | IFNULL(VolumenRX, 0) | IFNULL(Volumen, 0)) "
                       "NOT BETWEEN 0 AND %1 OR Kosten NOT BETWEEN 0 AND %2)")
            .arg(2 * logRowFigureMax - 1)
            .arg(logRowFigureMax);
    return condition;
}

LogSql logSums(const LogFilter& filter)
{
    // SUM keeps whole numbers exact in 64 bits and fails rather than wrap;
    // it is Null over no rows, hence the COALESCE.
    LogSql sql{QStringLiteral("SELECT COALESCE(SUM(Dauer), 0), COALESCE(SUM(VolumenTX), 0), "
                              "COALESCE(SUM(VolumenRX), 0), COALESCE(SUM(Volumen), 0), TOTAL(Kosten), "
                              "COUNT(*), TOTAL(") +
                   logRowImplausible() + QStringLiteral(") FROM tbl_Data"),
               {}};
    appendWhere(filter, sql);
    return sql;
}

LogSql logImplausibleCount(const LogFilter& filter)
{
    LogSql sql{QStringLiteral("SELECT COUNT(*) FROM tbl_Data"), {}};
    appendWhere(filter, sql);
    sql.text += (filter.kind == LogFilter::Kind::None ? QLatin1String(" WHERE ") : QLatin1String(" AND ")) +
                logRowImplausible();
    return sql;
}

QString implausibleRowsText(qint64 implausibleRows)
{
    return (implausibleRows == 1
                ? QStringLiteral("1 Zeile des Verbindungsprotokolls hat einen unmöglichen Wert")
                : QStringLiteral("%1 Zeilen des Verbindungsprotokolls haben unmögliche Werte").arg(implausibleRows)) +
           QStringLiteral(" (negativ oder über 2^53); die Summen sind nicht lesbar.");
}

QString logSumError(const QString& engineText, const QString& otherwise)
{
    if (!engineText.contains(QLatin1String("integer overflow")))
        return otherwise;
    return QStringLiteral("Eine Summe des Verbindungsprotokolls übersteigt 64 Bit (%1).").arg(engineText.trimmed());
}

QString logDateText(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

QString logTimeText(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}
