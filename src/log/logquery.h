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

// The largest figure one row may hold in Dauer, the three volumes and
// Kosten: 2^53, where a double (and a JSON reader) stops being exact. A row
// beyond it, or below 0, was written by no meter; sums it took part in would
// mean nothing, and a few of them would overflow 64 bits.
inline constexpr qint64 logRowFigureMax = qint64(1) << 53;
// Whether a row's figure lies in 0..logRowFigureMax.
inline bool isPlausibleFigure(qint64 value) { return value >= 0 && value <= logRowFigureMax; }
bool isPlausibleFigure(double value);

// The SQL condition true for a row with an impossible figure (negative, beyond
// logRowFigureMax, or text); Null fields pass.
QString logRowImplausible();

// One aggregate over the passing rows: the sums of Dauer, VolumenTX,
// VolumenRX, Volumen and Kosten (Null counts 0), the number of rows, then the
// number of rows with an impossible figure (logRowImplausible).
LogSql logSums(const LogFilter& filter);

// The number of passing rows with an impossible figure: asked after a sum
// failed, whose overflow such a row may have caused.
LogSql logImplausibleCount(const LogFilter& filter);

// The German reason sums are refused for `implausibleRows` impossible rows.
QString implausibleRowsText(qint64 implausibleRows);
// SQLite's "integer overflow" of a SUM in German with the engine's words
// after it; for any other failure, `otherwise`.
QString logSumError(const QString& engineText, const QString& otherwise);

// The stored forms of the date and time fields.
QString logDateText(const QDate& date); // YYYY-MM-DD
QString logTimeText(const QTime& time); // HH:MM:SS
