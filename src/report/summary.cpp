/*
 * Builds the figures of the main window from the log and the running connection's backup, then
 * writes them as German text or as JSON. computeSummary takes the sums of the billing period and
 * of today from one ReportLog call, checks the backup's figures, and works out the volume used,
 * the free volume left, the period's costs and two sets of display texts, one with the running
 * connection and one without. summaryText and summaryJson only read the finished Summary. Section
 * by section, they use runningToday and runningInPeriod to decide whether the running connection
 * counts.
 */
#include "report/summary.h"

#include "common/clock.h"
#include "common/meterstate.h"
#include "common/textforms.h"
#include "metering/display.h"
#include "report/exportwriter.h"

#include <QStringList>

#include <algorithm>

namespace {

// Binary megabyte: usedMB is bytes / MB, so 5242880 bytes give 5.0.
constexpr double MB = 1024.0 * 1024.0;

// Integer division truncates at each step: 119 gives "119 s", 120 gives "2 min", 7199 gives "119
// min", 7200 gives "2 h" and 172800 gives "2 Tagen".
QString ageText(qint64 seconds)
{
    if (seconds < 120)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 2 * 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    return QStringLiteral("%1 Tagen").arg(seconds / 86400);
}

// One row as the main window shows it: caption, then the value right-aligned.
// The captions' own spacing lines their colons up in the window's font; here
// every colon stands in one column.
QString row(const QString& caption, const QString& value)
{
    // Takes the caption up to its last colon and drops the trailing blanks, so " Gesendet    :"
    // becomes " Gesendet". A caption with no colon gives -1 here, and left() then keeps the whole
    // caption.
    QString name = caption.left(caption.lastIndexOf(QLatin1Char(':')));
    while (name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    // The name is padded to 23 characters, so the colon stands at the same place in every row, and
    // the trimmed value fills a field of 17. Longer names or values are not cut; they push the
    // columns out.
    return name.leftJustified(23) + QStringLiteral(" :") + value.trimmed().rightJustified(17) + QLatin1Char('\n');
}

QString connections(qint64 count)
{
    // Only a count of exactly 1 takes the singular; 0 gives "0 Verbindungen".
    return count == 1 ? QStringLiteral("1 Verbindung") : QStringLiteral("%1 Verbindungen").arg(count);
}

// Writes the heading line, then four aligned rows: received, sent, total and costs.
QString block(const QString& heading, const QString& rx, const QString& tx, const QString& total,
              const QString& costs)
{
    return heading + QLatin1Char('\n') + row(QStringLiteral(" Empfangen :"), rx) +
           row(QStringLiteral(" Gesendet    :"), tx) + row(QStringLiteral(" TOTAL        :"), total) +
           row(QStringLiteral(" Kosten       :"), costs);
}

QByteArray costs(double euros)
{
    // Rounds half-even to 4 places and writes the result quoted, as a JSON string rather than a
    // number.
    return '"' + ExportText::decimal(TextForms::roundHalfEven(euros, 4)) + '"';
}

// Writes the members without braces; the caller puts them inside its own object.
QByteArray totalsJson(qint64 count, qint64 tx, qint64 rx, qint64 vol, double euros)
{
    return QByteArrayLiteral("\"connections\": ") + QByteArray::number(count) +
           QByteArrayLiteral(", \"bytesSent\": ") + QByteArray::number(tx) +
           QByteArrayLiteral(", \"bytesReceived\": ") + QByteArray::number(rx) + QByteArrayLiteral(", \"bytes\": ") +
           QByteArray::number(vol) + QByteArrayLiteral(", \"costs\": ") + costs(euros);
}

} // namespace

std::optional<Summary> computeSummary(ReportLog& log, const ReportInputs& inputs, const QDateTime& now,
                                      QString* error)
{
    Summary s;
    s.now = now;
    s.inputs = inputs;
    const QDate today = now.date();
    // The billing period that holds today, laid out from the billing day in the settings.
    s.period = billingPeriodFor(today, inputs.settings.abTag());

    // Today lies in its own billing period: both sums in one statement, so
    // they agree while the tool appends.
    const auto sums = log.sumRangeAndDay(s.period.periodStart, s.period.periodEnd, today, error);
    // A failed read ends the summary with nothing; the reason is left in `error`.
    if (!sums)
        return std::nullopt;
    s.day = sums->day;
    s.mon = sums->range;

    MeterState con;
    if (const auto& r = inputs.running) {
        // The backup is a file another program could have written: its
        // figures are held to what one connection can carry, and the
        // period's sums with it to 64 bits.
        qint64 sum = 0;
        // Each figure has to pass isPlausibleFigure, and each byte count must also fit when added
        // to the period's logged total. `sum` is only scratch; the overflow result is what
        // matters.
        const bool plausible = isPlausibleFigure(r->volRX) && isPlausibleFigure(r->volTX) &&
                               isPlausibleFigure(r->vol) && isPlausibleFigure(r->costs);
        if (!plausible || __builtin_add_overflow(s.mon.totals.VolRX, r->volRX, &sum) ||
            __builtin_add_overflow(s.mon.totals.VolTX, r->volTX, &sum) ||
            __builtin_add_overflow(s.mon.totals.Vol, r->vol, &sum)) {
            *error = QStringLiteral("Die Sicherung der laufenden Verbindung hat einen unmöglichen Wert.");
            return std::nullopt;
        }
        con.conVolRX = r->volRX;
        con.conVolTX = r->volTX;
        con.conVol = r->vol;
        con.conCosts = r->costs;
        // Clamped to 0 when the backup's last time lies before its first.
        s.runningDauer = std::max<qint64>(0, secondsBetween(r->firstDate, r->firstTime, r->lastDate, r->lastTime));
        con.conDauer = s.runningDauer;
        // Clamped to 0 when the backup's time lies after `now`.
        s.runningAgeSeconds = std::max<qint64>(0, QDateTime(r->lastDate, r->lastTime).secsTo(now));
        s.runningToday = r->lastDate == today;
        // Both ends of the period are inclusive.
        s.runningInPeriod = r->lastDate >= s.period.periodStart && r->lastDate <= s.period.periodEnd;
    }
    // Example: 100 MB logged plus 20 MB running in the period make 120 MB used. With 100 MB of
    // free volume, freiVolRest is max(0, -20), which is 0.
    const qint64 periodVol = s.mon.totals.Vol + (s.runningInPeriod ? con.conVol : 0);
    s.usedMB = double(periodVol) / MB;
    s.freiVolRest = std::max(0.0, inputs.settings.freiVol() - s.usedMB);
    // The base fee is always added; the running connection's costs are added only if its backup
    // falls in the period.
    s.periodCosts = s.mon.totals.Costs + inputs.settings.grundGeb() + (s.runningInPeriod ? con.conCosts : 0.0);

    // Both states carry the same free volume left. `con` also carries the running figures; `none`
    // carries no connection at all.
    con.freiVolRest = s.freiVolRest;
    MeterState none;
    none.freiVolRest = s.freiVolRest;
    // Both display sets share today's and the period's logged totals; the writers pick one set per
    // section.
    s.withRunning = ComputeDisplay(con, inputs.settings, s.day.totals, s.mon.totals);
    s.withoutRunning = ComputeDisplay(none, inputs.settings, s.day.totals, s.mon.totals);
    return s;
}

QString summaryText(const Summary& s)
{
    const DisplayFigures& con = s.withRunning;
    // The period and today sections show the running connection only where its backup was written
    // in them, so a stale backup leaves them at the logged figures.
    const DisplayFigures& mon = s.runningInPeriod ? s.withRunning : s.withoutRunning;
    const DisplayFigures& day = s.runningToday ? s.withRunning : s.withoutRunning;

    QString text;
    // With a backup present: its block, its duration, then its start, its adapter and how old the
    // backup is.
    if (const auto& r = s.inputs.running) {
        text += block(QStringLiteral("Aktuelle Verbindung :"), con.lblEmpfangen, con.lblGesendet, con.lblTotal,
                      con.lblCosts);
        text += row(QStringLiteral(" Dauer        :"), con.lblDauer);
        text += QStringLiteral(" seit %1 %2, %3, Stand vor %4\n")
                    .arg(TextForms::shortDate(r->firstDate), TextForms::longTime(r->firstTime),
                         r->iface.isEmpty() ? QStringLiteral("ohne Adapter") : r->iface, ageText(s.runningAgeSeconds));
    } else {
        text += QStringLiteral("Aktuelle Verbindung :\n keine\n");
    }
    text += block(QStringLiteral("Abrechnungsmonat :"), mon.lblEmpfangenAMon, mon.lblGesendetAMon, mon.lblTotalAMon,
                  mon.lblCostsAMon);
    text += row(QStringLiteral(" Restliches Freivolumen :"), mon.lblFreiVol);
    // The period's dates and the number of logged rows; the running connection is not in that
    // count.
    text += QStringLiteral(" %1 bis %2, %3\n")
                .arg(TextForms::shortDate(s.period.periodStart), TextForms::shortDate(s.period.periodEnd),
                     connections(s.mon.count));
    text += block(QStringLiteral("Volumen heute :"), day.lblEmpfangenHeute, day.lblGesendetHeute, day.lblTotalHeute,
                  day.lblCostsHeute);
    text += QStringLiteral(" %1, %2\n").arg(TextForms::shortDate(s.now.date()), connections(s.day.count));
    return text;
}

QByteArray summaryJson(const Summary& s)
{
    const Settings& t = s.inputs.settings;
    // The tariff's amounts are written as decimal strings; the billing day is written as a plain
    // number.
    QByteArray json = QByteArrayLiteral("{\n  \"format\": \"pegelwart-summary\",\n  \"version\": 1,\n  \"generated\": \"") +
                      ExportText::isoDateTime(s.now) + QByteArrayLiteral("\",\n  \"tariff\": {\"baseFee\": \"") +
                      ExportText::decimal(t.grundGeb()) + QByteArrayLiteral("\", \"freeVolumeMB\": \"") +
                      ExportText::decimal(t.freiVol()) + QByteArrayLiteral("\", \"pricePerMB\": \"") +
                      ExportText::decimal(t.preisMB()) + QByteArrayLiteral("\", \"billingDay\": ") +
                      QByteArray::number(t.abTag()) + QByteArrayLiteral(", \"currency\": \"EUR\"},\n  \"running\": ");
    const auto& r = s.inputs.running;
    if (r) {
        json += QByteArrayLiteral("{\"start\": \"") + ExportText::isoDateTime(r->firstDate, r->firstTime) +
                QByteArrayLiteral("\", \"backupTime\": \"") + ExportText::isoDateTime(r->lastDate, r->lastTime) +
                QByteArrayLiteral("\", \"ageSeconds\": ") + QByteArray::number(s.runningAgeSeconds) +
                QByteArrayLiteral(", \"durationSeconds\": ") + QByteArray::number(s.runningDauer) +
                QByteArrayLiteral(", \"bytesSent\": ") + QByteArray::number(r->volTX) +
                QByteArrayLiteral(", \"bytesReceived\": ") + QByteArray::number(r->volRX) +
                QByteArrayLiteral(", \"bytes\": ") + QByteArray::number(r->vol) + QByteArrayLiteral(", \"costs\": ") +
                costs(r->costs) + QByteArrayLiteral(", \"interface\": ") + ExportText::jsonString(r->iface) + '}';
    } else {
        json += QByteArrayLiteral("null");
    }
    // Adds the running connection's bytes and costs only when there is a backup and it counts in
    // this section; the connection count stays at logged rows.
    const auto part = [&](const LogSummary& logged, bool withRunning) {
        const LogTotals& l = logged.totals;
        const bool add = r && withRunning;
        return totalsJson(logged.count, l.VolTX + (add ? r->volTX : 0),
                          l.VolRX + (add ? r->volRX : 0), l.Vol + (add ? r->vol : 0),
                          l.Costs + (add ? r->costs : 0.0));
    };
    // The free volume left is rounded half-even to 2 places and written as a string, like the
    // costs.
    json += QByteArrayLiteral(",\n  \"today\": {\"date\": \"") + logDateText(s.now.date()).toLatin1() +
            QByteArrayLiteral("\", ") + part(s.day, s.runningToday) + QByteArrayLiteral("},\n  \"billingPeriod\": {") +
            QByteArrayLiteral("\"from\": \"") + logDateText(s.period.periodStart).toLatin1() +
            QByteArrayLiteral("\", \"to\": \"") + logDateText(s.period.periodEnd).toLatin1() +
            QByteArrayLiteral("\", ") + part(s.mon, s.runningInPeriod) +
            QByteArrayLiteral(", \"costsWithBaseFee\": ") + costs(s.periodCosts) +
            QByteArrayLiteral(", \"freeVolumeLeftMB\": \"") +
            ExportText::decimal(TextForms::roundHalfEven(s.freiVolRest, 2)) + QByteArrayLiteral("\"}\n}\n");
    return json;
}
