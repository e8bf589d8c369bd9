#include "metering/metertick.h"

#include "common/clock.h"
#include "common/messageboxes.h"
#include "common/textforms.h"
#include "log/backup.h"
#include "log/recording.h"
#include "metering/adapterchoice.h"
#include "metering/counterwrap.h"
#include "metering/display.h"
#include "settings/registry.h"
#include "settings/settings.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

constexpr double MB = 1024.0 * 1024.0;
constexpr qint64 two32 = qint64(1) << 32;

qint64 toSigned(quint64 v)
{
    return v > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(v);
}

} // namespace

Meter::Meter(MeterContext context) : m(context) {}

void Meter::StartMetering()
{
    MeterState& s = m.state;
    const QDateTime now = m.clock.now();
    s.conStartDate = now.date();
    s.conStartTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
    s.conStartBootMs = m.clock.bootMsecs();

    s.ifBaseTX = 0;
    s.ifBaseRX = 0;
    s.freiVolAtStart = 0.0;
    s.forceRefresh = true;

    MeterTick();

    // What step 1 of that tick left: the free volume before the running connection.
    s.freiVolAtStart = std::max(0.0, m.settings.freiVol() - double(m.mon.Vol) / MB);
    s.ifBaseTX = s.conVolTX;
    s.ifBaseRX = s.conVolRX;
    // The tick showed the adapter's absolute counters; none of that traffic is
    // this connection's, and an exit or backup before the next tick would log it.
    s.conVolRX = 0;
    s.conVolTX = 0;
    s.conVol = s.testTicks * testAmountPerTick;
    s.conMBCharged = 0.0;
    s.conCosts = 0.0;
    m_startupArtifactPending = m_lastTickRead && s.prevVol > 0;
    beginBackup();
}

// The start stamp and the zeroed backup of the new connection, with the
// log's last row, in one write: a kill on either side of it leaves a key
// that tells the logged connection from the running one.
void Meter::beginBackup()
{
    std::optional<qint64> lastID;
    if (m.log.isOpen()) {
        const auto last = m.log.lastRow();
        lastID = last && last->ID ? *last->ID : 0;
    }
    if (BeginConnectionBackup(m.state, lastID, m.recovery))
        m_backupWritten = backupFigures(m.state, m.settings);
    else
        m_backupWritten.reset();
    m_backupWrittenMs = m.clock.bootMsecs();
}

void Meter::BackupConnection()
{
    writeBackup();
}

void Meter::BackupConnectionIfChanged(qint64 nextInMs)
{
    // A coarse timer may come up to 5 % of its interval late.
    const qint64 next = std::max<qint64>(0, nextInMs) + std::max<qint64>(0, nextInMs) / 20;
    const qint64 age = m.clock.bootMsecs() - m_backupWrittenMs;
    if (m_backupWritten && !m_backupStampsStale && *m_backupWritten == backupFigures(m.state, m.settings) &&
        age >= 0 && age + next <= backupRefreshMs)
        return;
    writeBackup();
}

void Meter::writeBackup()
{
    // No connection has begun yet: there is nothing of it to keep.
    if (!m.state.conStartDate.isValid())
        return;
    if (::BackupConnection(m.state, m.settings, m.clock, m.recovery)) {
        m_backupWritten = backupFigures(m.state, m.settings);
        m_backupStampsStale = false;
    } else {
        m_backupWritten.reset();
    }
    m_backupWrittenMs = m.clock.bootMsecs();
}

void Meter::ToggleTestMode()
{
    m.state.testMode = !m.state.testMode;
}

void Meter::tariffChanged(bool billingDayChanged)
{
    if (billingDayChanged) {
        const QDate today = m.clock.today();
        if (m.log.dbMissing() || !LoadPeriodTotals(m.log, today, m.settings[Key::AbTag], m.mon, m.period))
            m.period = billingPeriodFor(today, m.settings.abTag());
        m_periodSplitAt = QDate();
    }
    // What the period had used before the connection began, as at its start.
    m.state.freiVolAtStart = std::max(0.0, m.settings.freiVol() - double(m.mon.Vol) / MB);
    m.state.forceRefresh = true;
}

void Meter::MeterTick()
{
    // A box shown inside the tick (a failed recording, a failed registry
    // write) runs a nested event loop; a tick from there would see the
    // connection half-ended.
    if (m_inTick)
        return;
    m_inTick = true;
    m_lastTickRead = false;

    MeterState& s = m.state;
    std::optional<bool> ended;  // the recording's result when a connection ended

    followCalendar();

    // 1. Free volume, with the previous tick's total, even when the reading fails.
    s.freiVolRest = std::max(0.0, m.settings.freiVol() - double(m.mon.Vol + s.conVol) / MB);

    // 2./3. The table and the chosen adapter's row.
    IfTable table;
    const std::optional<Reading> reading = readChosenAdapter(table);
    if (!reading) {
        m_contiguous = false;
        m_inTick = false;
        return;
    }
    m_lastTickRead = true;
    const bool counterReset = followCounters(*reading);

    // 4. Volumes.
    s.conVolRX = reading->rawRX - s.ifBaseRX;
    s.conVolTX = reading->rawTX - s.ifBaseTX;
    s.conVol = s.conVolRX + s.conVolTX;

    // 5. Test amount: stays in every later total once added.
    if (s.testMode)
        ++s.testTicks;
    s.conVol += s.testTicks * testAmountPerTick;

    if (m_periodSplitAt.isValid()) {
        // The connection that ran into the new period belongs to the old one,
        // also when this reading finds the counters reset: then it ends with
        // what the last reading measured, and the new connection is what the
        // counters have counted since the reset.
        if (counterReset) {
            s.conVolRX = s.prevVolRX;
            s.conVolTX = s.prevVolTX;
            s.conVol = s.prevVol;
            splitAtPeriodStart(0, 0);
            s.conVolRX = reading->rawRX;
            s.conVolTX = reading->rawTX;
            s.conVol = s.conVolRX + s.conVolTX + s.testTicks * testAmountPerTick;
            ++s.resetCount;
            // The line dropped: said as for any reset, with what became of the old connection.
            ended = m_splitSaved;
        } else {
            splitAtPeriodStart(reading->rawRX, reading->rawTX);
        }
        m_periodSplitAt = QDate();
    }

    // 6. Change test.
    if (counterReset || s.conVol != s.prevVol || s.forceRefresh) {
        // 7. Fall-back test; a reset already ended the connection at the period's start.
        bool endIt = false;
        if (!ended && (counterReset || (s.conVol < s.prevVol && s.conVol < fallBackLimit))) {
            ++s.resetCount;
            endIt = counterReset || !m_startupArtifactPending;
        }
        // 8. End of the connection.
        if (endIt)
            ended = EndConnection();

        TickFigures figures;
        // 9. Interface information; a copy, since the row is a view into this tick's table.
        const QByteArray row = table.row(reading->position);
        figures.ifRow = QByteArray(row.constData(), row.size());
        s.conIf = table.description(reading->position);

        // 10. Chargeable volume and costs.
        s.conMBCharged = std::max(0.0, double(s.conVol) / MB - s.freiVolAtStart);
        s.conCosts = m.settings.preisMB() * s.conMBCharged;

        // 11. Display. The free volume shown includes this tick's total: step 1
        // used the previous tick's, which after start-up is the adapter's
        // absolute count and would stay on screen until the next traffic.
        s.freiVolRest = std::max(0.0, m.settings.freiVol() - double(m.mon.Vol + s.conVol) / MB);
        const QDateTime now = m.clock.now();
        s.conDauer = connectionSeconds(s.conStartBootMs, m.clock.bootMsecs(), s.conStartDate, s.conStartTime,
                                       now.date(), now.time());
        figures.display = ComputeDisplay(s, m.settings, m.day, m.mon);
        figures.toolTip = TrayToolTip(s, m.settings, m.day);
        if (m.settings.isOn(Key::Titlebar))
            figures.titleText = TitleText(s, m.day);
        figures.conVolRX = s.conVolRX;
        figures.conVolTX = s.conVolTX;
        figures.periodVol = m.mon.Vol + s.conVol;
        figures.periodCosts = m.mon.Costs + s.conCosts;
        figures.periodStart = m.period.periodStart;
        figures.periodEnd = m.period.periodEnd;

        // 12. Clock synchronisation trigger.
        if (!s.timeSyncDone && m.settings.isOn(Key::TimeSync) && !s.timeSyncStarted) {
            s.timeSyncStarted = true;
            figures.startTimeSync = true;
        }
        if (m.show)
            m.show(figures);
        s.forceRefresh = false;
    }

    // 13. Previous-tick copies.
    s.prevVol = s.conVol;
    s.prevVolRX = s.conVolRX;
    s.prevVolTX = s.conVolTX;
    s.prevMBCharged = s.conMBCharged;
    m_startupArtifactPending = false;

    m_inTick = false;
    // Last, so that a tick running while the box is open sees the new connection.
    if (ended)
        showConnectionEndWarning(*ended);
}

// The day and period totals follow the calendar: a tool that runs for weeks
// in the tray must not show yesterday as today.
void Meter::followCalendar()
{
    const qint64 ms = m.clock.msecsSinceEpoch();
    const qint64 bootMs = m.clock.bootMsecs();
    // The wall clock moved by more than the time that passed: set by hand,
    // by a synchronisation, or a summer-time change. The day and period are
    // worked out anew from the new wall clock at once.
    const bool jumped = m_calendarBootMs >= 0 &&
                        std::abs((ms - m_calendarWallMs) - (bootMs - m_calendarBootMs)) > clockJumpMs;
    const qint64 wallBeforeMs = m_calendarWallMs;
    const qint64 bootBeforeMs = m_calendarBootMs;
    m_calendarWallMs = ms;
    m_calendarBootMs = bootMs;
    if (jumped)
        m_backupStampsStale = true;
    if (!jumped && ms >= m_dayStartMs && ms < m_dayEndMs && ms < m_nextDateCheckMs)
        return;
    const QDate today = m.clock.today();
    m_dayStartMs = QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch();
    m_dayEndMs = QDateTime(today.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    m_nextDateCheckMs = ms + 60 * 1000;

    const bool logAvailable = !m.log.dbMissing();
    if (m_totalsDay.isValid() && today != m_totalsDay) {
        // The backup's stamps name the day its connection counts in.
        m_backupStampsStale = true;
        // Totals that cannot be read count as zero, as without a log.
        if (!logAvailable || !LoadDayTotals(m.log, today, m.day))
            m.day = LogTotals{};
        m.state.forceRefresh = true;
    }
    m_totalsDay = today;

    BillingPeriod& p = m.period;
    if (!p.periodStart.isValid() || !p.periodEnd.isValid()) {
        // Without a log the period was never summed: it starts counting from here.
        p = billingPeriodFor(today, m.settings.abTag());
        return;
    }
    // A clock set back never takes the totals back to a period that has
    // ended: the running connection and everything booked since belong to
    // the current one. A period the wall clock jumped into has not begun by
    // the time that really passed, though: set back before it, the clock is
    // followed (followClockBack).
    if (today > p.periodEnd) {
        if (!jumped) {
            m_periodByJump = false;
        } else if (!m_periodByJump) {
            m_periodByJump = true;
            m_accountWallMs = wallBeforeMs;
            m_accountBootMs = bootBeforeMs;
        }
        if (!logAvailable || !LoadPeriodTotals(m.log, today, m.settings[Key::AbTag], m.mon, p)) {
            p = billingPeriodFor(today, m.settings.abTag());
            m.mon = LogTotals{};
        }
        m.state.forceRefresh = true;
        if (m.state.conStartDate.isValid() && m.state.conStartDate < p.periodStart)
            m_periodSplitAt = p.periodStart;
    } else if (today < p.periodStart && m_periodByJump &&
               m_accountWallMs + (bootMs - m_accountBootMs) <
                   QDateTime(p.periodStart, QTime(0, 0)).toMSecsSinceEpoch()) {
        followClockBack(today, bootMs);
    }
}

// The wall clock went back before a period it had jumped into, and by the
// time that really passed that period has not begun: the totals are those of
// the period the clock shows, and the running connection, begun in the other
// one (at its first midnight after the split, or at a drop of the line
// since), begins where the boot clock puts it, no earlier than this period.
// Rows logged during the jump stay as they were logged.
void Meter::followClockBack(const QDate& today, qint64 bootMs)
{
    BillingPeriod& p = m.period;
    if (m.log.dbMissing() || !LoadPeriodTotals(m.log, today, m.settings[Key::AbTag], m.mon, p)) {
        p = billingPeriodFor(today, m.settings.abTag());
        m.mon = LogTotals{};
    }
    m_periodSplitAt = QDate();
    m_periodByJump = m_accountWallMs + (bootMs - m_accountBootMs) <
                     QDateTime(p.periodStart, QTime(0, 0)).toMSecsSinceEpoch();

    MeterState& s = m.state;
    s.forceRefresh = true;
    if (s.conStartDate.isValid() && s.conStartDate > p.periodEnd) {
        const QDateTime now = m.clock.now();
        QDateTime start =
            s.conStartBootMs >= 0 ? now.addMSecs(-std::max<qint64>(0, bootMs - s.conStartBootMs)) : now;
        start = std::max(start, QDateTime(p.periodStart, QTime(0, 0)));
        s.conStartDate = start.date();
        s.conStartTime = QTime(start.time().hour(), start.time().minute(), start.time().second());
        writeBackup();
    }
    s.freiVolAtStart = std::max(0.0, m.settings.freiVol() - double(m.mon.Vol) / MB);
}

std::optional<Meter::Reading> Meter::readChosenAdapter(IfTable& table)
{
    if (!ReadIfTable(m.ifSource, table))
        return std::nullopt;
    const AdapterChoice::Found found = m.choice.find(table);
    const quint32 k = found.position;
    if (k == 0)
        return std::nullopt;
    if (found.switched)
        m.state.forceRefresh = true;
    Reading r;
    r.position = k;
    r.switched = found.switched;
    r.rawRX = toSigned(table.inOctets64[k - 1]);
    r.rawTX = toSigned(table.outOctets64[k - 1]);
    r.index = table.dword(k, IfRow::dwIndex);
    r.speed = table.dword(k, IfRow::dwSpeed);
    r.atMs = m.clock.bootMsecs();
    return r;
}

// Keeps the baselines in step with the chosen adapter's counters. True when
// the counters were reset, which ends the connection however far the new
// counters have already run.
bool Meter::followCounters(const Reading& r)
{
    MeterState& s = m.state;
    bool reset = false;
    if (r.switched) {
        // Another adapter: the running connection goes on from its current
        // volumes instead of mixing the two adapters' counters.
        s.ifBaseRX = r.rawRX - s.conVolRX;
        s.ifBaseTX = r.rawTX - s.conVolTX;
    } else if (m_haveLast) {
        if (r.index != m_lastIndex) {
            reset = true;
        } else {
            // A fall in the shape of a 32-bit wrap is one only where the bytes
            // it implies fit the interval at the link's speed; otherwise the
            // counter was reset.
            const qint64 elapsedMs = r.atMs - m_lastReadMs;
            if (r.rawRX < m_lastRawRX) {
                if (m_contiguous && counterWrapAdvance(m_lastRawRX, r.rawRX, elapsedMs, r.speed))
                    s.ifBaseRX -= two32;
                else if (!m_contiguous || fallsLikeA32BitWrap(m_lastRawRX, r.rawRX))
                    reset = true;
            }
            if (r.rawTX < m_lastRawTX) {
                if (m_contiguous && counterWrapAdvance(m_lastRawTX, r.rawTX, elapsedMs, r.speed))
                    s.ifBaseTX -= two32;
                else if (!m_contiguous || fallsLikeA32BitWrap(m_lastRawTX, r.rawTX))
                    reset = true;
            }
        }
    }
    if (r.rawRX < s.ifBaseRX || r.rawTX < s.ifBaseTX)
        reset = true;

    m_lastRawRX = r.rawRX;
    m_lastRawTX = r.rawTX;
    m_lastIndex = r.index;
    m_lastReadMs = r.atMs;
    m_haveLast = true;
    m_contiguous = true;
    return reset;
}

// Step 8: records the connection measured at the previous tick and starts the
// next one. Returns the recording's result.
bool Meter::EndConnection()
{
    MeterState& s = m.state;
    const QDateTime now = m.clock.now();
    const QTime nowTime(now.time().hour(), now.time().minute(), now.time().second());
    s.conEndTime = nowTime;
    s.conEndDate = now.date();
    s.conEndBootMs = m.clock.bootMsecs();

    if (m_startupArtifactPending) {
        // The previous copies still hold the start-up tick's absolute counters,
        // not anything measured in this connection.
        s.prevVolRX = 0;
        s.prevVolTX = 0;
        s.prevMBCharged = 0.0;
    }
    s.conVolTX = s.prevVolTX;
    s.conVolRX = s.prevVolRX;
    s.conVol = s.prevVolRX + s.prevVolTX;
    s.conMBCharged = s.prevMBCharged;

    const qint64 vol = s.prevVolRX + s.prevVolTX;
    const double costs = m.settings.preisMB() * s.prevMBCharged;
    // The row counts in the period its Datum lies in: a connection begun
    // under a wall clock set back before the period is not the period's.
    if (!m.period.periodStart.isValid() || s.conStartDate >= m.period.periodStart) {
        m.mon.VolRX += s.prevVolRX;
        m.mon.VolTX += s.prevVolTX;
        m.mon.Vol += vol;
        m.mon.Costs += costs;
    }
    m.day.VolRX += s.prevVolRX;
    m.day.VolTX += s.prevVolTX;
    m.day.Vol += vol;
    m.day.Costs += costs;

    const bool saved = SaveConnection(m.log, s, m.settings[Key::PreisMB], m.boxes);
    // The next connection begins where this one ended.
    beginConnection(s.conEndDate, nowTime, 0, 0, 0);
    return saved;
}

// The next connection begins at `date` `time` with no bytes of its own yet,
// counted from the adapter's counters `baseRX` and `baseTX`.
void Meter::beginConnection(const QDate& date, const QTime& time, qint64 baseRX, qint64 baseTX, qint64 conVol)
{
    MeterState& s = m.state;
    s.ifBaseRX = baseRX;
    s.ifBaseTX = baseTX;
    s.conVolRX = 0;
    s.conVolTX = 0;
    s.conVol = conVol;
    s.conMBCharged = 0.0;
    s.prevVolRX = 0;
    s.prevVolTX = 0;
    s.prevVol = 0;
    s.prevMBCharged = 0.0;
    s.conStartDate = date;
    s.conStartTime = time;
    s.conStartBootMs = s.conEndBootMs;
    s.freiVolAtStart = std::max(0.0, m.settings.freiVol() - double(m.mon.Vol) / MB);
    beginBackup();
}

// A new billing period began while the connection ran: the connection ends
// at the period's first midnight as if the line had dropped there (without
// the warning), and the next one begins with the new period's free volume.
// The totals were summed for the new day and period already; the old
// connection belongs to neither.
void Meter::splitAtPeriodStart(qint64 rawRX, qint64 rawTX)
{
    MeterState& s = m.state;
    s.conEndDate = m_periodSplitAt;
    s.conEndTime = QTime(0, 0);
    // Each part's Dauer is the time that really passed in it: after a clock
    // set forward across the billing day the new part may be seconds long
    // although its stamps begin at 00:00:00.
    s.conEndBootMs = m.clock.bootMsecs();
    s.conMBCharged = std::max(0.0, double(s.conVol) / MB - s.freiVolAtStart);
    m_splitSaved = SaveConnection(m.log, s, m.settings[Key::PreisMB], m.boxes);
    s.forceRefresh = true;
    beginConnection(m_periodSplitAt, QTime(0, 0), rawRX, rawTX, s.testTicks * testAmountPerTick);
}

void Meter::showConnectionEndWarning(bool saved)
{
    QStringList lines{QStringLiteral("ACHTUNG !"), QString(20, QLatin1Char('-')),
                      QStringLiteral("Die Schnittstelle wurde zurückgesetzt, da die Netzwerkverbindung unterbrochen wurde !")};
    if (saved) {
        lines << QStringLiteral("Die bisherigen Verbindungsdaten wurden aber gespeichert - keine Sorge !");
    } else {
        lines << QStringLiteral("Die bisherigen Verbindungsdaten konnten nicht gespeichert werden.")
              << QStringLiteral("Sie gingen leider verloren !");
    }
    m.boxes.show(lines.join(QLatin1Char('\n')), QStringLiteral("Bitte beachten..."),
                 saved ? MessageBoxes::Icon::Exclamation : MessageBoxes::Icon::Critical, MessageBoxes::Buttons::Ok);
}
