/*
 * Streams the logged connections of a date range as CSV or JSON into a QIODevice. writeExport gets
 * the rows from ReportLog::forEachRow. For each row it rejects implausible figures, formats the
 * row into a Sink buffer and spills the buffer once it passes kChunk. The CSV forms read the
 * query's values directly. JSON turns each row into a ConnectionRecord, derives start and end
 * moments through ZoneOffsets and spanOf, and sums the figures for a totals block written after
 * the last row. exportToFile puts this behind an OutputFile, so only a completed export replaces
 * the target.
 */
#include "report/exportwriter.h"

#include "common/textforms.h"
#include "log/logdatabase.h"
#include "log/totals.h"
#include "report/outputfile.h"
#include "report/reportlog.h"

#include <QHash>
#include <QIODevice>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>


namespace {

// Written in pieces of this size: few system calls, a flat footprint.
constexpr qsizetype kChunk = 256 * 1024;

// The UTF-8 byte order mark, written only at the start of the spreadsheet CSV form.
const QLatin1StringView kBom("\xEF\xBB\xBF");

// Collects output in one byte buffer in front of the device. spill writes it once it holds kChunk
// bytes or more, and flush writes whatever is left.
class Sink
{
public:
    // The extra room lets the row that crosses kChunk usually fit without the buffer growing.
    explicit Sink(QIODevice& out) : m_out(out) { m_buffer.reserve(kChunk + 4096); }

    Sink& operator<<(const QByteArray& bytes)
    {
        m_buffer += bytes;
        return *this;
    }
    Sink& operator<<(QLatin1StringView text)
    {
        m_buffer.append(text.data(), text.size());
        return *this;
    }
    Sink& operator<<(char c)
    {
        m_buffer += c;
        return *this;
    }

    QByteArray& buffer() { return m_buffer; }

    // Writes the buffer once it is full; false when the device refuses.
    bool spill(QString* error) { return m_buffer.size() < kChunk || flush(error); }

    bool flush(QString* error)
    {
        // A short write counts as a failure, and the buffer then stays as it is.
        if (!m_buffer.isEmpty() && m_out.write(m_buffer) != m_buffer.size()) {
            *error = m_out.errorString();
            return false;
        }
        m_buffer.clear();
        return true;
    }

private:
    QIODevice& m_out;
    QByteArray m_buffer;
};

// The CSV forms are written straight from the query's values: a million rows
// pass through here, and every copy or parse per field shows.

void appendDigits(QByteArray& out, int value, int width)
{
    // Writes exactly width digits, padded on the left with zeros and dropping higher digits, so 7
    // with width 2 gives 07 and 123 gives 23. width must not exceed 8.
    char buf[8];
    for (int i = width - 1; i >= 0; --i) {
        buf[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buf, width);
}

bool digitsAt(const QString& text, std::initializer_list<int> positions)
{
    for (const int i : positions) {
        // isDigit alone also accepts digits of other scripts. The bound keeps only ASCII 0 to 9,
        // from which numberAt can subtract '0'.
        if (!text.at(i).isDigit() || text.at(i).unicode() > '9')
            return false;
    }
    return true;
}

int numberAt(const QString& text, int from, int count)
{
    int n = 0;
    for (int i = from; i < from + count; ++i)
        n = n * 10 + (text.at(i).unicode() - '0');
    return n;
}

// A field that does not read as its type is written empty, as a Null.
void appendInteger(QByteArray& out, const QVariant& v)
{
    if (v.isNull())
        return;
    bool ok = true;
    // A value already held as LongLong needs no conversion check. Any other type must convert, or
    // the field is left empty.
    const qint64 n = v.typeId() == QMetaType::LongLong ? v.toLongLong() : v.toLongLong(&ok);
    if (!ok)
        return;
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr - buf);
}

void appendReal(QByteArray& out, const QVariant& v, bool comma)
{
    if (v.isNull())
        return;
    bool ok = true;
    const double x = v.typeId() == QMetaType::Double ? v.toDouble() : v.toDouble(&ok);
    if (!ok)
        return;
    // The comma form replaces only the decimal point of this number, searching from where it
    // starts, so 12.5 becomes 12,5.
    const qsizetype at = out.size();
    out += ExportText::decimal(x);
    if (comma) {
        const qsizetype point = out.indexOf('.', at);
        if (point >= 0)
            out[point] = ',';
    }
}

void appendDate(QByteArray& out, const QVariant& v, bool german)
{
    if (v.isNull())
        return;
    const QString t = v.toString();
    int y = 0, m = 0, d = 0;
    // Fast path for the stored form yyyy-MM-dd. Anything else leaves y, m and d at 0, which
    // QDate::isValid rejects, so the slower ISO parse below takes over.
    if (t.size() == 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-') &&
        digitsAt(t, {0, 1, 2, 3, 5, 6, 8, 9})) {
        y = numberAt(t, 0, 4);
        m = numberAt(t, 5, 2);
        d = numberAt(t, 8, 2);
    }
    if (!QDate::isValid(y, m, d)) {
        const QDate parsed = QDate::fromString(t, Qt::ISODate);
        // Years outside 1 to 9999 do not fit the four digits written below, so such a date is
        // written empty.
        if (!parsed.isValid() || parsed.year() < 1 || parsed.year() > 9999)
            return;
        y = parsed.year();
        m = parsed.month();
        d = parsed.day();
    }
    if (german) {
        appendDigits(out, d, 2);
        out += '.';
        appendDigits(out, m, 2);
        out += '.';
        appendDigits(out, y, 4);
    } else {
        appendDigits(out, y, 4);
        out += '-';
        appendDigits(out, m, 2);
        out += '-';
        appendDigits(out, d, 2);
    }
}

void appendTime(QByteArray& out, const QVariant& v)
{
    if (v.isNull())
        return;
    const QString t = v.toString();
    // h starts at -1 so that a text that misses the HH:mm:ss fast path fails QTime::isValid and
    // goes to the ISO parse.
    int h = -1, m = 0, s = 0;
    if (t.size() == 8 && t.at(2) == QLatin1Char(':') && t.at(5) == QLatin1Char(':') &&
        digitsAt(t, {0, 1, 3, 4, 6, 7})) {
        h = numberAt(t, 0, 2);
        m = numberAt(t, 3, 2);
        s = numberAt(t, 6, 2);
    }
    if (!QTime::isValid(h, m, s)) {
        const QTime parsed = QTime::fromString(t, Qt::ISODate);
        if (!parsed.isValid())
            return;
        h = parsed.hour();
        m = parsed.minute();
        s = parsed.second();
    }
    appendDigits(out, h, 2);
    out += ':';
    appendDigits(out, m, 2);
    out += ':';
    appendDigits(out, s, 2);
}

// A field that holds the separator, a quote or a line break goes in quotes,
// its quotes doubled (RFC 4180).
void appendText(QByteArray& out, const QVariant& v, char separator, bool spreadsheet)
{
    if (v.isNull())
        return;
    QString text = v.toString();
    // A spreadsheet takes a cell that begins with one of these for a formula;
    // the apostrophe makes it plain text there (and is not shown).
    if (spreadsheet && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    // Quotes are needed only if the text holds the separator, a quote, LF or CR. In the semicolon
    // form a;b becomes "a;b", while the comma form writes it bare. Each quote inside a quoted
    // field is doubled.
    bool quote = false;
    for (const QChar c : text) {
        if (c == QLatin1Char(separator) || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += text.toUtf8();
        return;
    }
    out += '"';
    out += text.replace(QLatin1Char('"'), QLatin1String("\"\"")).toUtf8();
    out += '"';
}

void writeCsvHeader(Sink& sink, char separator)
{
    for (int i = 0; i < logFieldCount; ++i) {
        if (i > 0)
            sink << separator;
        // Field names are turned into Latin-1 bytes, and the line ends with CRLF as RFC 4180 asks.
        sink << logFieldName(static_cast<LogField>(i)).toLatin1();
    }
    sink << QLatin1StringView("\r\n");
}

// The fields of one row of the query, in table order.
void writeCsvRow(QByteArray& out, const QSqlQuery& q, bool excel)
{
    // Columns are read by position: 0 as an integer, 1 as a date (TT.MM.JJJJ in the spreadsheet
    // form), 2 and 3 as times, 4 to 7 as integers, 8 and 9 as decimals and 10 as text.
    const char sep = excel ? ';' : ',';
    appendInteger(out, q.value(0));
    out += sep;
    appendDate(out, q.value(1), excel);
    out += sep;
    appendTime(out, q.value(2));
    out += sep;
    appendTime(out, q.value(3));
    for (int i = 4; i <= 7; ++i) {
        out += sep;
        appendInteger(out, q.value(i));
    }
    out += sep;
    appendReal(out, q.value(8), excel);
    out += sep;
    appendReal(out, q.value(9), excel);
    out += sep;
    appendText(out, q.value(10), sep, excel);
    out += "\r\n";
}

// A wall time of the log read with one UTC offset.
struct LocalMoment
{
    QDate date;
    QTime time;
    int offset = 0;  // seconds east of UTC
    qint64 utcSecs = 0;
};

// The offsets in force around the days of the log: rows come by Datum, so a
// few days' lookups serve a million rows.
class ZoneOffsets
{
public:
    // The readings of a wall time: one; two in the hour the clocks go back
    // (the earlier moment first); where the clocks went forward past it (a
    // time that never was), the wall time with the offsets before and after.
    QVarLengthArray<LocalMoment, 2> readings(const QDate& date, const QTime& time)
    {
        // The wall time as if it were UTC. Subtracting an offset in seconds east of UTC turns it
        // into the real UTC moment.
        const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
        const auto [before, after] = around(date);
        QVarLengthArray<LocalMoment, 2> all;
        // The larger offset gives the earlier UTC moment, so it comes first. Equal offsets on both
        // sides stop the loop after one reading.
        for (const int o : {std::max(before, after), std::min(before, after)}) {
            if (!all.isEmpty() && all.front().offset == o)
                break;
            all.append({date, time, o, wall - o});
        }
        if (all.size() == 1)
            return all;
        // Keeps the readings whose offset the zone really has at that moment. Example: a zone goes
        // from +02:00 to +01:00 at 01:00 UTC. Wall 02:30 reads as 00:30 UTC at +02:00 and as 01:30
        // UTC at +01:00; both are real, so there are two readings. Wall 12:00 at +02:00 would be
        // 10:00 UTC, where +01:00 holds, so only the +01:00 reading stays.
        QVarLengthArray<LocalMoment, 2> real;
        for (const LocalMoment& m : all) {
            if (m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(m.utcSecs, Qt::UTC)) == m.offset)
                real.append(m);
        }
        // If no reading is real, the wall time fell into the gap of a forward change, and both
        // readings are returned.
        return real.isEmpty() ? all : real;
    }

private:
    // The offsets a day before and a day after `date`.
    std::pair<int, int> around(const QDate& date)
    {
        // Cached by Julian day. The offsets are measured at noon UTC one day either side, so a
        // change on the day itself shows as two different values.
        const qint64 day = date.toJulianDay();
        if (const auto it = m_days.constFind(day); it != m_days.cend())
            return *it;
        // The cache is emptied once it passes 64 days, keeping memory flat over long logs.
        if (m_days.size() > 64)
            m_days.clear();
        const auto at = [&](const QDate& d) {
            return m_zone.offsetFromUtc(QDateTime(d, QTime(12, 0), Qt::UTC));
        };
        const std::pair<int, int> offsets{at(date.addDays(-1)), at(date.addDays(1))};
        m_days.insert(day, offsets);
        return offsets;
    }

    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QHash<qint64, std::pair<int, int>> m_days;
};

// Start and end of a connection as moments. The end is Ende on the day and
// with the offset that make the span nearest to Dauer, never before the
// start; without Dauer the shortest such span. Where the start's wall time
// is ambiguous (the hour the clocks go back) the same rule picks its offset:
// the start is end - Dauer.
struct Span
{
    std::optional<LocalMoment> start;
    std::optional<LocalMoment> end;
};

Span spanOf(const ConnectionRecord& r, ZoneOffsets& zone)
{
    Span span;
    // Without a date or a start time neither moment is known. Without an end time only the start
    // is known.
    if (!r.Datum || !r.Beginn)
        return span;
    const auto starts = zone.readings(*r.Datum, *r.Beginn);
    span.start = starts.front();
    if (!r.Ende)
        return span;
    // The day the end most likely falls on: date and start plus Dauer in plain wall time, or the
    // start's date when there is no Dauer. Ende is tried on that day and on the days either side.
    const QDate around = r.Dauer ? QDateTime(*r.Datum, *r.Beginn, Qt::UTC).addSecs(*r.Dauer).date() : *r.Datum;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const LocalMoment& s : starts) {
        for (int shift = -1; shift <= 1; ++shift) {
            for (const LocalMoment& e : zone.readings(around.addDays(shift), *r.Ende)) {
                const qint64 length = e.utcSecs - s.utcSecs;
                // An end before the start is never taken. If every candidate ends before the
                // start, end stays empty and start remains the first reading.
                if (length < 0)
                    continue;
                const qint64 distance = r.Dauer ? std::llabs(length - *r.Dauer) : length;
                // Strict less-than keeps the first candidate on a tie. Example: Datum 2026-03-10,
                // Beginn 23:50, Ende 00:20, Dauer 1800, in a zone with no change. around is 03-11.
                // On 03-10, 00:20 is before the start. On 03-11, 00:20 lies 1800 s after the start
                // with distance 0, so it wins over 03-12.
                if (distance < best) {
                    best = distance;
                    span.start = s;
                    span.end = e;
                }
            }
        }
    }
    return span;
}

QByteArray isoMoment(const LocalMoment& m)
{
    QByteArray text;
    text.reserve(25);
    appendDigits(text, m.date.year(), 4);
    text += '-';
    appendDigits(text, m.date.month(), 2);
    text += '-';
    appendDigits(text, m.date.day(), 2);
    text += 'T';
    appendDigits(text, m.time.hour(), 2);
    text += ':';
    appendDigits(text, m.time.minute(), 2);
    text += ':';
    appendDigits(text, m.time.second(), 2);
    // The offset becomes whole minutes without sign, then splits into hours and minutes, so -12600
    // s gives -03:30.
    const int minutes = std::abs(m.offset) / 60;
    text += m.offset < 0 ? '-' : '+';
    appendDigits(text, minutes / 60, 2);
    text += ':';
    appendDigits(text, minutes % 60, 2);
    return text;
}

// The first figure of the row no meter could have written; empty when there is none.
QString implausibleFigure(const ConnectionRecord& r)
{
    // Checked in this order, then Kosten. PreisMB is not checked.
    const std::pair<const char*, const std::optional<qint64>*> counts[] = {
        {"Dauer", &r.Dauer}, {"VolumenTX", &r.VolumenTX}, {"VolumenRX", &r.VolumenRX}, {"Volumen", &r.Volumen}};
    for (const auto& [name, value] : counts) {
        if (*value && !isPlausibleFigure(**value))
            return QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(**value);
    }
    if (r.Kosten && !isPlausibleFigure(*r.Kosten))
        return QStringLiteral("Kosten %1").arg(QString::fromLatin1(ExportText::decimal(*r.Kosten)));
    return {};
}

// The same for a row of the query, whose figures the CSV forms copy as they
// are; a value that is no number is written empty, as a Null.
QString implausibleFigure(const QSqlQuery& q)
{
    static const char* const names[] = {"Dauer", "VolumenTX", "VolumenRX", "Volumen"};
    // Columns 4 to 7 hold Dauer, VolumenTX, VolumenRX and Volumen, and column 9 holds Kosten, as
    // in writeCsvRow. A value that does not convert is not judged here.
    for (int i = 4; i <= 7; ++i) {
        const QVariant v = q.value(i);
        if (v.isNull())
            continue;
        bool ok = true;
        const qint64 n = v.typeId() == QMetaType::LongLong ? v.toLongLong() : v.toLongLong(&ok);
        if (ok && !isPlausibleFigure(n))
            return QStringLiteral("%1 %2").arg(QLatin1String(names[i - 4]), v.toString());
    }
    const QVariant k = q.value(9);
    if (!k.isNull()) {
        bool ok = true;
        const double x = k.typeId() == QMetaType::Double ? k.toDouble() : k.toDouble(&ok);
        if (ok && !isPlausibleFigure(x))
            return QStringLiteral("Kosten %1").arg(k.toString());
    }
    return {};
}

QString implausibleRowText(const QVariant& id, const QString& figure)
{
    return QStringLiteral("Die Zeile %1 des Verbindungsprotokolls hat einen unmöglichen Wert (%2); "
                          "der Export bricht ab.")
        .arg(id.isNull() ? QStringLiteral("ohne ID") : id.toString(), figure);
}

// Adds `value` to `sum`; false where 64 bits would not hold it.
bool addChecked(qint64& sum, const std::optional<qint64>& value)
{
    // A missing value adds 0. On overflow sum holds the wrapped result, but the caller then stops
    // the export.
    return !__builtin_add_overflow(sum, value.value_or(0), &sum);
}

QByteArray jsonNumber(const std::optional<qint64>& v)
{
    return v ? QByteArray::number(*v) : QByteArrayLiteral("null");
}

QByteArray jsonDecimal(const std::optional<double>& v)
{
    // Decimals are written as JSON strings holding ExportText::decimal's digits, or null when
    // absent.
    return v ? '"' + ExportText::decimal(*v) + '"' : QByteArrayLiteral("null");
}

void writeJsonRow(Sink& sink, const ConnectionRecord& r, bool first, ZoneOffsets& zone)
{
    const Span span = spanOf(r, zone);
    // The first row has no leading comma, which keeps the array valid JSON.
    sink << (first ? QLatin1StringView("\n    {\"id\": ") : QLatin1StringView(",\n    {\"id\": ")) << jsonNumber(r.ID)
         << QLatin1StringView(", \"start\": ")
         << (span.start ? '"' + isoMoment(*span.start) + '"' : QByteArrayLiteral("null"))
         << QLatin1StringView(", \"end\": ")
         << (span.end ? '"' + isoMoment(*span.end) + '"' : QByteArrayLiteral("null"))
         << QLatin1StringView(", \"durationSeconds\": ") << jsonNumber(r.Dauer)
         << QLatin1StringView(", \"bytesSent\": ") << jsonNumber(r.VolumenTX)
         << QLatin1StringView(", \"bytesReceived\": ") << jsonNumber(r.VolumenRX)
         << QLatin1StringView(", \"bytes\": ") << jsonNumber(r.Volumen) << QLatin1StringView(", \"pricePerMB\": ")
         << jsonDecimal(r.PreisMB) << QLatin1StringView(", \"costs\": ") << jsonDecimal(r.Kosten)
         << QLatin1StringView(", \"interface\": ")
         << (r.Interface ? ExportText::jsonString(*r.Interface) : QByteArrayLiteral("null")) << '}';
}

QByteArray jsonDate(const QDate& d)
{
    return d.isValid() ? '"' + logDateText(d).toLatin1() + '"' : QByteArrayLiteral("null");
}

void writeJsonHead(Sink& sink, const ExportRequest& request)
{
    const Settings& t = request.tariff;
    sink << QLatin1StringView("{\n  \"format\": \"pegelwart-export\",\n  \"version\": 1,\n  \"generated\": \"")
         << ExportText::isoDateTime(request.generated) << QLatin1StringView("\",\n  \"period\": {\"from\": ")
         << jsonDate(request.from) << QLatin1StringView(", \"to\": ") << jsonDate(request.to)
         << QLatin1StringView("},\n  \"tariff\": {\"baseFee\": \"") << ExportText::decimal(t.grundGeb())
         << QLatin1StringView("\", \"freeVolumeMB\": \"") << ExportText::decimal(t.freiVol())
         << QLatin1StringView("\", \"pricePerMB\": \"") << ExportText::decimal(t.preisMB())
         << QLatin1StringView("\", \"billingDay\": ") << QByteArray::number(t.abTag())
         << QLatin1StringView(", \"currency\": \"EUR\"},\n  \"connections\": [");
}

void writeJsonTail(Sink& sink, qint64 count, const LogTotals& sums)
{
    // An empty array closes on the same line as its opening bracket, a filled one on its own line.
    sink << (count > 0 ? QLatin1StringView("\n  ],\n") : QLatin1StringView("],\n"))
         << QLatin1StringView("  \"totals\": {\"connections\": ") << QByteArray::number(count)
         << QLatin1StringView(", \"durationSeconds\": ") << QByteArray::number(sums.Dauer)
         << QLatin1StringView(", \"bytesSent\": ") << QByteArray::number(sums.VolTX)
         << QLatin1StringView(", \"bytesReceived\": ") << QByteArray::number(sums.VolRX)
         << QLatin1StringView(", \"bytes\": ") << QByteArray::number(sums.Vol) << QLatin1StringView(", \"costs\": \"")
         << ExportText::decimal(TextForms::roundHalfEven(sums.Costs, 4)) << QLatin1StringView("\"}\n}\n");
}

} // namespace

std::optional<ExportFormat> exportFormatNamed(const QString& name)
{
    if (name == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (name == QLatin1String("csv-excel"))
        return ExportFormat::CsvExcel;
    if (name == QLatin1String("json"))
        return ExportFormat::Json;
    return std::nullopt;
}

bool writeExport(ReportLog& log, const ExportRequest& request, QIODevice& out, QString* error)
{
    Sink sink(out);
    // Only the spreadsheet form gets the BOM, the semicolon and the decimal comma.
    const bool excel = request.format == ExportFormat::CsvExcel;
    const bool json = request.format == ExportFormat::Json;
    if (excel)
        sink << kBom;
    if (json)
        writeJsonHead(sink, request);
    else
        writeCsvHeader(sink, excel ? ';' : ',');

    // An open bound reaches beyond every date the log can hold.
    const LogFilter filter = LogFilter::range(request.from.isValid() ? request.from : QDate(1, 1, 1),
                                              request.to.isValid() ? request.to : QDate(9999, 12, 31));
    // count decides which JSON row is the first and how the tail closes the array.
    qint64 count = 0;
    LogTotals sums;
    ZoneOffsets zone;
    // Reasons raised in the callback go here, kept apart from error, which forEachRow may fill
    // with a read failure. If set, they replace that text below.
    QString writeError;
    const bool ok = log.forEachRow(
        filter,
        [&](const QSqlQuery& q) {
            // A row no meter wrote ends the export: its figures would make
            // the totals, and any sum a reader makes, meaningless.
            if (json) {
                const ConnectionRecord r = LogDatabase::recordFrom(q);
                if (const QString bad = implausibleFigure(r); !bad.isEmpty()) {
                    writeError = implausibleRowText(q.value(0), bad);
                    return false;
                }
                // The row goes into the buffer before the sums are checked. On an overflow the
                // export still fails as a whole.
                writeJsonRow(sink, r, count == 0, zone);
                if (!addChecked(sums.Dauer, r.Dauer) || !addChecked(sums.VolTX, r.VolumenTX) ||
                    !addChecked(sums.VolRX, r.VolumenRX) || !addChecked(sums.Vol, r.Volumen)) {
                    writeError = QStringLiteral("Eine Summe des Exports übersteigt 64 Bit; der Export bricht ab.");
                    return false;
                }
                // Costs are summed as a double with no check, then rounded half-even to 4 places
                // in the tail.
                sums.Costs += r.Kosten.value_or(0.0);
            } else {
                if (const QString bad = implausibleFigure(q); !bad.isEmpty()) {
                    writeError = implausibleRowText(q.value(0), bad);
                    return false;
                }
                // The CSV row is appended straight to the sink's buffer, with no record in
                // between.
                writeCsvRow(sink.buffer(), q, excel);
            }
            ++count;
            // Returning false ends the read. After a failed write, writeError holds the device's
            // reason.
            return sink.spill(&writeError);
        },
        error);
    if (!writeError.isEmpty())
        *error = writeError;
    if (!ok)
        return false;
    if (json)
        writeJsonTail(sink, count, sums);
    // The last, partial chunk reaches the device only here.
    return sink.flush(error);
}

bool exportToFile(ReportLog& log, const ExportRequest& request, const QString& path, QString* error)
{
    // Leaving by any path below destroys file, which removes a temporary that was not committed.
    OutputFile file(path);
    if (!file.open(error))
        return false;
    QString why;
    // Errors from open are passed on as they are. Write and commit failures are prefixed with the
    // path.
    if (!writeExport(log, request, file.device(), &why) || !file.commit(&why)) {
        *error = QStringLiteral("Die Datei %1 wurde nicht geschrieben: %2").arg(path, why);
        return false;
    }
    return true;
}

bool exportLogFile(const QString& logFile, const ExportRequest& request, const QString& path, QString* error)
{
    ReportLog log;
    // The export runs only if the log opens, and either step's reason ends up in error.
    return log.open(logFile, error) && exportToFile(log, request, path, error);
}

void defaultToBillingPeriod(ExportRequest& request, const QDate& today)
{
    // If one bound is given, it is kept and the other stays open. Only two open bounds take the
    // billing period.
    if (request.from.isValid() || request.to.isValid())
        return;
    const BillingPeriod period = billingPeriodFor(today, request.tariff.abTag());
    request.from = period.periodStart;
    request.to = period.periodEnd;
}

QString suggestedExportName(const ExportRequest& request)
{
    const auto day = [](const QDate& d) { return d.isValid() ? logDateText(d) : QStringLiteral("offen"); };
    // The same valid day at both ends gives that day alone. Otherwise both ends appear, an open
    // one as offen, so with only from set the name is pegelwart-<from>-bis-offen.csv.
    const QString range = request.from == request.to && request.from.isValid()
                              ? day(request.from)
                              : day(request.from) + QStringLiteral("-bis-") + day(request.to);
    return QStringLiteral("pegelwart-") + range +
           (request.format == ExportFormat::Json ? QStringLiteral(".json") : QStringLiteral(".csv"));
}

namespace ExportText {

QByteArray decimal(double value)
{
    // NaN and infinities are written as 0.
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    // This also matches -0.0, since it compares equal to 0.
    if (value == 0.0)
        return QByteArrayLiteral("0"); // and never "-0"
    // The shortest digits that read back as the same double, in fixed notation.
    char buf[512];
    // With no precision given, to_chars in fixed notation gives the shortest digits that read back
    // as the same double. 512 bytes hold the longest fixed form of any finite double.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    return QByteArray(buf, r.ptr - buf);
}

QByteArray jsonString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20) {
            out += "\\u00";
            out += "0123456789abcdef"[u >> 4];
            out += "0123456789abcdef"[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

QByteArray isoDateTime(const QDateTime& moment)
{
    // The offset is taken for this moment in local time, so summer and winter dates each get their
    // own, such as +02:00 or +01:00 in a zone with such a change.
    const QDateTime local = moment.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    QByteArray text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
    text += offset < 0 ? '-' : '+';
    text += QByteArray::number(minutes / 60).rightJustified(2, '0');
    text += ':';
    text += QByteArray::number(minutes % 60).rightJustified(2, '0');
    return text;
}

QByteArray isoDateTime(const QDate& date, const QTime& time)
{
    // date and time are read as local time.
    return isoDateTime(QDateTime(date, time));
}

} // namespace ExportText
