#pragma once

// The log's row set as SQL: which rows (a filter on Datum) and in which order
// (one of the eleven fields). Every statement is built from fixed text; dates
// travel as bound values, and the sort field is chosen from the fixed list of
// fields, never taken as text from outside.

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
};

struct LogSort
{
    LogField field = LogField::ID;
    Qt::SortOrder order = Qt::AscendingOrder;
};

// Statement text with `?` placeholders and the values for them, in order.
struct LogSql
{
    QString text;
    QVariantList values;
};

struct LogQuery
{
    LogFilter filter;
    LogSort sort;

    // The eleven fields of the passing rows in the chosen order; rows that
    // tie on the sort field keep their ID order.
    LogSql select() const;
    LogSql count() const;
    // Five sums over the passing rows: Dauer, VolumenTX, VolumenRX, Volumen, Kosten; Null counts 0.
    LogSql sums() const;
    // Earliest and latest Datum of the passing rows that have one.
    LogSql datumRange() const;
};

// The stored forms of the date and time fields.
QString logDateText(const QDate& date); // YYYY-MM-DD
QString logTimeText(const QTime& time); // HH:MM:SS
