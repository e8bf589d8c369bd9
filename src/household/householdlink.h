#pragma once

// The shared household log as the engine holds it: a worker thread that
// uploads this PC's logged rows, publishes its running connection and reads
// the other PCs' figures. The engine's calls only leave a request and wake the
// worker, so neither the user interface nor the tick ever waits for the
// network; results come back as queued signals.

#include "household/householdtypes.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>
#include <optional>

class HouseholdUploader;

class HouseholdLink : public QObject
{
    Q_OBJECT

public:
    explicit HouseholdLink(QObject* parent = nullptr);
    ~HouseholdLink() override;

    // Starts the worker; a config without a connection string starts nothing.
    void start(const HouseholdConfig& config);
    // Lets the worker send what is waiting for up to `graceMs`, then ends it.
    void stop(int graceMs = 0);
    bool isRunning() const { return m_thread != nullptr; }

    // An idle line costs no round trip: the running connection goes to the
    // server when its figures changed, and else once in this span (the
    // backup's own rule), so the others know it is still there.
    static constexpr qint64 kRunningRefreshMs = 5 * 60 * 1000;

    // A row was logged; `running` is the connection that follows it.
    void rowLogged(const RunningConnection& running);
    // The backup at `nowMs` (a monotonic clock): the running connection to
    // publish, and the others' figures read with it.
    void backup(const RunningConnection& running, qint64 nowMs);
    // The period whose figures the others' rows are summed for, and today.
    void setPeriod(const QDate& periodStart, const QDate& periodEnd, const QDate& today);

    HouseholdStatus status() const { return m_status; }
    std::optional<OthersFigures> others() const { return m_others; }

signals:
    void statusChanged(const HouseholdStatus& status);
    void othersChanged(const OthersFigures& figures);

private:
    struct Requests
    {
        bool rows = true;
        std::optional<RunningConnection> running;
        bool runningDirty = false;
        QDate periodStart, periodEnd, today;
        bool refresh = false;
        bool finishing = false;
    };

    void run(HouseholdConfig config);
    void wake();
    void publish(const HouseholdStatus& status);

    std::unique_ptr<QThread> m_thread;
    int m_wakeFd = -1;
    int m_stopFd = -1;
    std::mutex m_mutex;
    Requests m_requests;
    HouseholdStatus m_status;            // main thread's copy
    std::optional<RunningConnection> m_runningSent; // main thread's: last handed to the worker
    qint64 m_runningSentMs = 0;
    std::optional<OthersFigures> m_others;
};
