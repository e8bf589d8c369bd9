#include "report/exportwriter.h"

#include "common/textforms.h"
#include "log/logdatabase.h"
#include "log/totals.h"
#include "report/reportlog.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QSqlQuery>

#include <charconv>
#include <cmath>
#include <limits>

#include <unistd.h>

namespace {

// Written in pieces of this size: few system calls, a flat footprint.
constexpr qsizetype kChunk = 256 * 1024;

const QLatin1StringView kBom("\xEF\xBB\xBF");

class Sink
{
public:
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
    if (t.size() == 10 && t.at(4) == QLatin1Char('-') && t.at(7) == QLatin1Char('-') &&
        digitsAt(t, {0, 1, 2, 3, 5, 6, 8, 9})) {
        y = numberAt(t, 0, 4);
        m = numberAt(t, 5, 2);
        d = numberAt(t, 8, 2);
    }
    if (!QDate::isValid(y, m, d)) {
        const QDate parsed = QDate::fromString(t, Qt::ISODate);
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
        sink << logFieldName(static_cast<LogField>(i)).toLatin1();
    }
    sink << QLatin1StringView("\r\n");
}

// The fields of one row of the query, in table order.
void writeCsvRow(QByteArray& out, const QSqlQuery& q, bool excel)
{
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

// The end of a connection: its Ende on the day that lies nearest to start +
// Dauer, and never before the start.
std::optional<QDateTime> endOf(const ConnectionRecord& r)
{
    if (!r.Datum || !r.Beginn || !r.Ende)
        return std::nullopt;
    const QDateTime start(*r.Datum, *r.Beginn);
    const QDateTime expected = start.addSecs(r.Dauer.value_or(0));
    std::optional<QDateTime> best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (int shift = -1; shift <= 1; ++shift) {
        const QDateTime candidate(expected.date().addDays(shift), *r.Ende);
        if (candidate < start)
            continue;
        const qint64 distance = std::llabs(candidate.secsTo(expected));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

QByteArray jsonNumber(const std::optional<qint64>& v)
{
    return v ? QByteArray::number(*v) : QByteArrayLiteral("null");
}

QByteArray jsonDecimal(const std::optional<double>& v)
{
    return v ? '"' + ExportText::decimal(*v) + '"' : QByteArrayLiteral("null");
}

void writeJsonRow(Sink& sink, const ConnectionRecord& r, bool first)
{
    const std::optional<QDateTime> end = endOf(r);
    sink << (first ? QLatin1StringView("\n    {\"id\": ") : QLatin1StringView(",\n    {\"id\": ")) << jsonNumber(r.ID)
         << QLatin1StringView(", \"start\": ")
         << (r.Datum && r.Beginn ? '"' + ExportText::isoDateTime(*r.Datum, *r.Beginn) + '"'
                                 : QByteArrayLiteral("null"))
         << QLatin1StringView(", \"end\": ")
         << (end ? '"' + ExportText::isoDateTime(*end) + '"' : QByteArrayLiteral("null"))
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
    qint64 count = 0;
    LogTotals sums;
    QString writeError;
    const bool ok = log.forEachRow(
        filter,
        [&](const QSqlQuery& q) {
            if (json) {
                const ConnectionRecord r = LogDatabase::recordFrom(q);
                writeJsonRow(sink, r, count == 0);
                sums.Dauer += r.Dauer.value_or(0);
                sums.VolTX += r.VolumenTX.value_or(0);
                sums.VolRX += r.VolumenRX.value_or(0);
                sums.Vol += r.Volumen.value_or(0);
                sums.Costs += r.Kosten.value_or(0.0);
            } else {
                writeCsvRow(sink.buffer(), q, excel);
            }
            ++count;
            return sink.spill(&writeError);
        },
        error);
    if (!writeError.isEmpty())
        *error = writeError;
    if (!ok)
        return false;
    if (json)
        writeJsonTail(sink, count, sums);
    return sink.flush(error);
}

bool exportToFile(ReportLog& log, const ExportRequest& request, const QString& path, QString* error)
{
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("%1 ist ein Ordner, keine Datei.").arg(path);
        return false;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2").arg(path, file.errorString());
        return false;
    }
    QString why;
    bool ok = writeExport(log, request, file, &why);
    // commit() would not see a flush that fails on a full disk, nor a failed sync.
    if (ok && (!file.flush() || ::fsync(file.handle()) != 0)) {
        why = file.errorString();
        ok = false;
    }
    if (!ok)
        file.cancelWriting();
    else if (!file.commit()) {
        why = file.errorString();
        ok = false;
    }
    if (!ok)
        *error = QStringLiteral("Die Datei %1 wurde nicht geschrieben: %2").arg(path, why);
    return ok;
}

bool exportLogFile(const QString& logFile, const ExportRequest& request, const QString& path, QString* error)
{
    ReportLog log;
    return log.open(logFile, error) && exportToFile(log, request, path, error);
}

void defaultToBillingPeriod(ExportRequest& request, const QDate& today)
{
    if (request.from.isValid() || request.to.isValid())
        return;
    const BillingPeriod period = billingPeriodFor(today, request.tariff.abTag());
    request.from = period.periodStart;
    request.to = period.periodEnd;
}

QString suggestedExportName(const ExportRequest& request)
{
    const auto day = [](const QDate& d) { return d.isValid() ? logDateText(d) : QStringLiteral("offen"); };
    const QString range = request.from == request.to && request.from.isValid()
                              ? day(request.from)
                              : day(request.from) + QStringLiteral("-bis-") + day(request.to);
    return QStringLiteral("pegelwart-") + range +
           (request.format == ExportFormat::Json ? QStringLiteral(".json") : QStringLiteral(".csv"));
}

namespace ExportText {

QByteArray decimal(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    if (value == 0.0)
        return QByteArrayLiteral("0"); // and never "-0"
    // The shortest digits that read back as the same double, in fixed notation.
    char buf[512];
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
    return isoDateTime(QDateTime(date, time));
}

} // namespace ExportText
