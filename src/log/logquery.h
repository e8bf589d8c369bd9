#pragma once

// The log's fields and its filter on Datum as SQL. Every statement is built
// from fixed text; dates travel as bound values, and field names come from the
// fixed list of fields, never as text from outside.

#include <QDate>
#include <QString>
#include <QTime>
#include <QVariantList>

#include <optional>

// The fields of tbl_Data in table order; the index is the grid's column.
enum class LogField {
    ID,
    Datum,
    Beginn,
    Ende,
    Dauer,
    VolumenTX,
    VolumenRX,
    Volumen,
    PreisMB,
    Kosten,
    Interface
};
inline constexpr int logFieldCount = 11;

QString logFieldName(LogField field);
std::optional<LogField> logFieldAt(int index); // empty outside 0..10
QString logFieldList();                        // "ID, Datum, ..., Interface"

// No filter, one day, or a range from..to with both days included. Rows
// without Datum pass no date filter.
struct LogFilter
{
    enum class Kind { None, Day, Range };
    Kind kind = Kind::None;
    QDate from;
    QDate to;

    static LogFilter none() { return {}; }
    static LogFilter day(const QDate& date) { return {Kind::Day, date, date}; }
    static LogFilter range(const QDate& first, const QDate& last) { return {Kind::Range, first, last}; }
    bool operator==(const LogFilter&) const = default;
};

// Statement text with `?` placeholders and the values for them, in order.
struct LogSql
{
    QString text;
    QVariantList values;
};

// Appends the WHERE clause of `filter` to `sql`, its dates as bound values.
void appendWhere(const LogFilter& filter, LogSql& sql);

// One aggregate over the passing rows: the sums of Dauer, VolumenTX,
// VolumenRX, Volumen and Kosten (Null counts 0), then the number of rows.
LogSql logSums(const LogFilter& filter);

// The stored forms of the date and time fields.
QString logDateText(const QDate& date); // YYYY-MM-DD
QString logTimeText(const QTime& time); // HH:MM:SS
