#pragma once

// The metering tick: turns the chosen adapter's counters into the running
// connection, detects the end of a connection, prices it and drives the
// figures of each display step. One Meter per run, owned by the engine.

#include "common/meterstate.h"
#include "log/backup.h"
#include "log/logdatabase.h"
#include "log/totals.h"
#include "metering/iftable.h"
#include "metering/tickfigures.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <optional>

class AdapterChoice;
class AppRegistry;
class Clock;
class MessageBoxes;
struct Settings;

// Everything the tick reads and writes; all of it is owned elsewhere.
struct MeterContext
{
    MeterState& state;
    Settings& settings;
    AdapterChoice& choice;
    LogTotals& day;
    LogTotals& mon;
    BillingPeriod& period;
    LogDatabase& log;
    AppRegistry& app;  // the program key: the settings
    AppRegistry& recovery;  // the running connection's backup for this run's log
    const Clock& clock;
    MessageBoxes& boxes;
    IfTableSource& ifSource;
    // Gets the figures of every display step; it may add to them before passing them on.
    std::function<void(TickFigures&)> show;
};

class Meter
{
public:
    explicit Meter(MeterContext context);

    // Start stamps, zero baselines, one tick, then the baselines from that tick.
    void StartMetering();
    // One tick of tmrReadIf.
    void MeterTick();
    // The running connection's backup values in one write, whatever changed.
    void BackupConnection();
    // tmrToReg: the same, skipped while the figures are those last written
    // and the copy on disk will still be at most backupRefreshMs old when the
    // next backup, `nextInMs` from now, comes. An idle line is not written
    // to disk every few seconds; a restored Dauer is at most that much short.
    // After a jump of the wall clock or a new day the next backup writes its
    // stamps anew.
    void BackupConnectionIfChanged(qint64 nextInMs);
    // cmdTest
    void ToggleTestMode();
    // An accepted FreiVol or billing day reaches the running connection at
    // once: the billing period and its totals are worked out anew (for a new
    // billing day) and the connection's free volume at its start follows.
    void tariffChanged(bool billingDayChanged);

    // The day the day totals were summed for; later ticks re-sum when the calendar moves on.
    void setTotalsDay(const QDate& day)
    {
        m_totalsDay = day;
        m_dayEndMs = 0;
    }

    static constexpr qint64 fallBackLimit = 10000;  // bytes
    // More than this between the wall clock's and the boot clock's advance is a clock jump.
    static constexpr qint64 clockJumpMs = 5000;
    static constexpr qint64 testAmountPerTick = 10240;  // bytes
    static constexpr qint64 backupRefreshMs = 5 * 60 * 1000;

private:
    // A tick's reading of the chosen adapter.
    struct Reading
    {
        quint32 position = 0;  // 1-based row
        bool switched = false;  // the user picked another adapter since the last reading
        qint64 rawRX = 0;
        qint64 rawTX = 0;
        quint32 index = 0;  // dwIndex
        quint32 speed = 0;  // dwSpeed, bit/s
        qint64 atMs = 0;  // Clock::bootMsecs when read
    };

    void followCalendar();
    void followClockBack(const QDate& today, qint64 bootMs);
    std::optional<Reading> readChosenAdapter(IfTable& table);
    bool followCounters(const Reading& r);
    bool EndConnection();
    void beginConnection(const QDate& date, const QTime& time, qint64 baseRX, qint64 baseTX, qint64 conVol);
    void splitAtPeriodStart(qint64 rawRX, qint64 rawTX);
    void beginBackup();
    void writeBackup();
    void showConnectionEndWarning(bool saved);

    MeterContext m;
    QDate m_totalsDay;
    // While the clock stays inside [m_dayStartMs, m_dayEndMs) it is still the
    // same local day; the local date itself is asked at least once a minute.
    qint64 m_dayStartMs = 0;
    qint64 m_dayEndMs = 0;
    qint64 m_nextDateCheckMs = 0;
    // Both clocks at the last look at the calendar, to notice a jump.
    qint64 m_calendarWallMs = 0;
    qint64 m_calendarBootMs = -1;
    // The current billing period was reached by a jump of the wall clock, not
    // by time passing: the wall clock the boot clock vouches for is the one
    // before the jump, advanced by the time that passed since (valid while set).
    bool m_periodByJump = false;
    qint64 m_accountWallMs = 0;
    qint64 m_accountBootMs = 0;

    // The chosen adapter's counters at its last reading.
    qint64 m_lastRawRX = 0;
    qint64 m_lastRawTX = 0;
    quint32 m_lastIndex = 0;
    qint64 m_lastReadMs = 0;
    bool m_haveLast = false;
    bool m_contiguous = false;  // no failed reading since then

    // The tick after start-up sees the running total below the absolute total of
    // the start-up tick; that one fall-back only counts.
    bool m_startupArtifactPending = false;
    bool m_lastTickRead = false;
    bool m_inTick = false;
    // What the key holds of the running connection, and when it was written
    // (boot clock); unknown after a failed write.
    std::optional<BackupFigures> m_backupWritten;
    qint64 m_backupWrittenMs = 0;
    // The wall clock jumped or the day changed since the last write: the
    // stamps on disk are of the clock or the day before.
    bool m_backupStampsStale = false;

    // A new billing period began while the connection ran: it ends there.
    QDate m_periodSplitAt;
    bool m_splitSaved = false;  // whether the last split's old part reached the log
};
