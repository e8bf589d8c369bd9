/*
 * Builds the router's German texts: a short status for the tooltip and a block of lines for the
 * information window. Both read the client's device and counters. RouterStatusText turns the
 * counters' state into a phrase with the time from since(), and RouterInfoText adds that phrase as
 * its state line, or "in Ordnung" when it is empty. Every time goes through stamp, which shows it
 * in local time with the date only when it is not today's.
 */
#include "router/routerinfo.h"

#include "common/textforms.h"
#include "router/routerclient.h"

#include <QStringList>

#include <algorithm>

namespace {

// The time of day, with the date when it is not today. A reading's time is
// kept in UTC (taken at every poll without a time-zone lookup) and shown local.
QString stamp(const QDateTime& utcOrLocal, const QDateTime& now)
{
    // A reading from yesterday at 23:50 shows the short date, a blank and the time; one from today
    // shows the time alone.
    const QDateTime at = utcOrLocal.toLocalTime();
    const QString time = TextForms::longTime(at.time());
    return at.date() == now.date() ? time : TextForms::shortDate(at.date()) + QLatin1Char(' ') + time;
}

QString age(const QDateTime& at, const QDateTime& now)
{
    // A time after now counts as 0 s. Whole units, truncated: 119 s gives "vor 119 s", 120 s gives
    // "vor 2 min", 7199 s gives "vor 119 min", 7200 s gives "vor 2 h".
    const qint64 s = std::max<qint64>(0, at.secsTo(now));
    if (s < 120)
        return QStringLiteral("vor %1 s").arg(s);
    if (s < 2 * 3600)
        return QStringLiteral("vor %1 min").arg(s / 60);
    return QStringLiteral("vor %1 h").arg(s / 3600);
}

} // namespace

QString RouterStatusText(const RouterClient& router, const QDateTime& now)
{
    const RouterCounters& c = router.counters();
    // Ok breaks out of the switch to the empty string, which callers read as all well.
    switch (c.state()) {
    case RouterCounters::State::NotAnswering:
        return QStringLiteral("Router antwortet nicht seit %1").arg(stamp(c.since(), now));
    case RouterCounters::State::Stuck:
        // Stuck has two causes, and since() matches each: a counter held at its highest value, or
        // no movement for StillAfterMs.
        if (c.saturated())
            return QStringLiteral("Zähler des Routers hängen am Höchstwert seit %1").arg(stamp(c.since(), now));
        return QStringLiteral("Zähler des Routers stehen still seit %1").arg(stamp(c.since(), now));
    case RouterCounters::State::Impossible:
        return QStringLiteral("Router meldet unmögliche Zählerstände seit %1").arg(stamp(c.since(), now));
    case RouterCounters::State::Rebased:
        if (c.rebaseReason() == RouterCounters::RebaseReason::Gap)
            return QStringLiteral("Zähler des Routers nach einer Pause um %1 neu angesetzt").arg(stamp(c.since(), now));
        return QStringLiteral("Zählersprung des Routers um %1 verworfen: schneller als die Leitung")
            .arg(stamp(c.since(), now));
    case RouterCounters::State::NoReading:
        // No reading yet while a search runs or a router is found but has not answered.
        return router.searching() || router.found() ? QStringLiteral("Router wird gesucht")
                                                    : QStringLiteral("Kein Router gefunden");
    case RouterCounters::State::Ok:
        break;
    }
    return {};
}

QString RouterInfoText(const RouterClient& router, const QDateTime& now)
{
    const RouterDevice& d = router.device();
    const RouterCounters& c = router.counters();
    QStringList lines;
    lines << QStringLiteral("Router: %1").arg(router.found() ? d.friendlyName : QStringLiteral("-"));
    lines << QStringLiteral("Hersteller: %1").arg(d.manufacturer);
    // Trimmed so that a missing model number leaves no trailing blank.
    lines << QStringLiteral("Modell: %1").arg(QStringList{d.modelName, d.modelNumber}.join(QLatin1Char(' ')).trimmed());
    lines << QStringLiteral("Steueradresse: %1").arg(d.control.toString());
    if (router.found())
        lines << (d.counters64 ? QStringLiteral("Zähler: 64 Bit (GetAddonInfos)")
                               : QStringLiteral("Zähler: 32 Bit (GetTotalBytesReceived/-Sent)"));
    if (c.hasReading()) {
        lines << QStringLiteral("Empfangen (Router): %1").arg(c.last().rx);
        lines << QStringLiteral("Gesendet (Router): %1").arg(c.last().tx);
        lines << QStringLiteral("Letzte Ablesung: %1 (%2)").arg(stamp(c.last().at, now), age(c.last().at, now));
    }
    const QString status = RouterStatusText(router, now);
    lines << QStringLiteral("Zustand: %1").arg(status.isEmpty() ? QStringLiteral("in Ordnung") : status);
    for (const RouterDevice& other : router.others())
        lines << QStringLiteral("Weiteres Gerät (nicht abgefragt): %1, %2, %3")
                     .arg(other.friendlyName, other.udn, other.location.authority());
    return lines.join(QStringLiteral("\r\n"));
}
