/*
 * Runs the shared household log on a worker thread of its own. The main thread records requests,
 * such as new rows, the running connection and the period, in a mutex-guarded Requests block and
 * wakes the worker through an eventfd; a second eventfd stops it. The worker loops: it takes and
 * clears the request flags, connects when the retry time has passed, uploads rows, reads the
 * others' figures, then sleeps in poll() on both eventfds and, when connected, the database socket
 * for notifications. Status and figures go back to the main thread through queued calls, so
 * m_status and m_others are only touched there.
 */
#include "household/householdlink.h"

#include "household/householduploader.h"

#include <QDeadlineTimer>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace {

void signalFd(int fd)
{
    // An eventfd adds the value written to its counter; one write is enough to make it readable.
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void drainFd(int fd)
{
    quint64 value = 0;
    // One read returns the counter and sets it back to zero, so any number of wakes is taken at
    // once.
    [[maybe_unused]] const ssize_t n = ::read(fd, &value, sizeof value);
}

} // namespace

HouseholdLink::HouseholdLink(QObject* parent) : QObject(parent)
{
    // Registered so that these types can travel through queued connections.
    qRegisterMetaType<HouseholdStatus>();
    qRegisterMetaType<OthersFigures>();
}

HouseholdLink::~HouseholdLink()
{
    stop();
}

void HouseholdLink::start(const HouseholdConfig& config)
{
    stop();
    // Another server or another period: the others' figures are read anew.
    m_others.reset();
    m_runningSent.reset();
    // No connection string: the worker stays off, the fds stay at -1 and wake() does nothing.
    if (config.conninfo.trimmed().isEmpty()) {
        publish(HouseholdStatus{});
        return;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        std::lock_guard lock(m_mutex);
        // The period and the running connection outlive a restart; the other flags start cleared,
        // and a running connection is marked to be sent again by the new worker.
        const Requests old = m_requests;
        m_requests = Requests{};
        m_requests.periodStart = old.periodStart;
        m_requests.periodEnd = old.periodEnd;
        m_requests.today = old.today;
        m_requests.running = old.running;
        m_requests.runningDirty = old.running.has_value();
    }
    // Set here on the main thread before the worker exists, so the worker's first publish is
    // compared against Connecting.
    m_status = HouseholdStatus{HouseholdState::Connecting, {}, 0, {}, 0};
    m_thread.reset(QThread::create([this, config] { run(config); }));
    m_thread->setObjectName(QStringLiteral("household"));
    m_thread->start(QThread::LowPriority);
}

void HouseholdLink::stop(int graceMs)
{
    if (!m_thread)
        return;
    // With a grace time the worker makes one more pass to send what waits and then returns by
    // itself; only then, or once the time runs out, is it stopped by force.
    if (graceMs > 0) {
        {
            std::lock_guard lock(m_mutex);
            m_requests.finishing = true;
        }
        wake();
        m_thread->wait(QDeadlineTimer(graceMs));
    }
    // The stop fd ends a poll() that is still sleeping; after a worker that has already returned
    // the write changes nothing.
    signalFd(m_stopFd);
    m_thread->wait();
    m_thread.reset();
    ::close(m_wakeFd);
    ::close(m_stopFd);
    m_wakeFd = m_stopFd = -1;
}

void HouseholdLink::wake()
{
    if (m_wakeFd >= 0)
        signalFd(m_wakeFd);
}

void HouseholdLink::rowLogged(const RunningConnection& running)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.rows = true;
        m_requests.running = running;
        m_requests.runningDirty = true;
    }
    // No time is recorded here, so backup() compares its next call against the time of the last
    // backup.
    m_runningSent = running;
    wake();
}

void HouseholdLink::backup(const RunningConnection& running, qint64 nowMs)
{
    const qint64 age = nowMs - m_runningSentMs;
    // The same running connection is resent only after kRunningRefreshMs; a negative age, from a
    // clock set back, sends at once.
    if (m_runningSent == running && age >= 0 && age < kRunningRefreshMs)
        return;
    m_runningSent = running;
    m_runningSentMs = nowMs;
    {
        std::lock_guard lock(m_mutex);
        m_requests.running = running;
        m_requests.runningDirty = true;
        m_requests.refresh = true;
    }
    wake();
}

void HouseholdLink::setPeriod(const QDate& periodStart, const QDate& periodEnd, const QDate& today)
{
    {
        std::lock_guard lock(m_mutex);
        // An unchanged period does not wake the worker, so repeated calls cost only the lock.
        if (m_requests.periodStart == periodStart && m_requests.periodEnd == periodEnd && m_requests.today == today)
            return;
        m_requests.periodStart = periodStart;
        m_requests.periodEnd = periodEnd;
        m_requests.today = today;
        m_requests.refresh = true;
    }
    wake();
}

// In the worker thread: hands a status to the main thread when it changed.
void HouseholdLink::publish(const HouseholdStatus& status)
{
    QMetaObject::invokeMethod(
        this,
        [this, status] {
            // Duplicates are filtered in the main thread, so the worker may publish on every pass.
            if (status == m_status)
                return;
            m_status = status;
            emit statusChanged(status);
        },
        Qt::QueuedConnection);
}

void HouseholdLink::run(HouseholdConfig config)
{
    HouseholdUploader up(config, m_stopFd);
    HouseholdStatus status{HouseholdState::Connecting, {}, up.waitingRows(), {}, 0};
    int retryMs = config.retryMs;
    // A timer of zero has already expired, so the first pass connects at once.
    QDeadlineTimer retryAt(0);
    bool needRows = true;
    bool needOthers = true;
    std::optional<RunningConnection> running;

    auto lost = [&](HouseholdState state, const QString& detail) {
        // since marks the start of a state, so it changes only when the state does.
        if (status.state != state)
            status.since = QDateTime::currentDateTime();
        status.state = state;
        status.detail = detail;
        status.serverVersion = up.serverVersion();
        status.waiting = up.waitingRows();
        publish(status);
        retryAt.setRemainingTime(retryMs);
        // A refusal or a newer schema will not pass by itself: ask seldom.
        retryMs = state == HouseholdState::Unreachable ? qMin(retryMs * 2, config.maxRetryMs) : config.maxRetryMs;
    };

    for (;;) {
        bool finishing = false;
        {
            std::lock_guard lock(m_mutex);
            // The flags are cleared under the lock, but needRows and needOthers stay set across
            // passes until their work succeeds.
            needRows = needRows || m_requests.rows || m_requests.runningDirty;
            if (m_requests.runningDirty)
                running = m_requests.running;
            needOthers = needOthers || m_requests.refresh;
            m_requests.rows = m_requests.runningDirty = m_requests.refresh = false;
            finishing = m_requests.finishing;
        }

        if (!up.isConnected() && retryAt.hasExpired()) {
            const HouseholdState state = up.connect();
            if (state == HouseholdState::Connected) {
                retryMs = config.retryMs;
                needRows = needOthers = true; // a reconnect reads everything anew
                status.state = state;
                status.detail.clear();
                status.serverVersion = up.serverVersion();
            } else {
                lost(state, up.lastError());
            }
        }
        // In a conflict the rows are tried again only once the maximum retry time has passed.
        if (up.isConnected() && needRows && (status.state != HouseholdState::Conflict || retryAt.hasExpired())) {
            if (up.upload(running)) {
                needRows = false;
                running.reset();
                status.state = HouseholdState::Connected;
                status.detail.clear();
                status.waiting = up.waitingRows();
                publish(status);
            } else if (!up.conflict().isEmpty()) {
                // The rows wait and the user is told; the running connection
                // went up and the others' figures are read on as before.
                needRows = false;
                running.reset();
                if (status.state != HouseholdState::Conflict)
                    status.since = QDateTime::currentDateTime();
                status.state = HouseholdState::Conflict;
                status.detail = up.conflict();
                status.waiting = up.waitingRows();
                publish(status);
                retryAt.setRemainingTime(config.maxRetryMs);
            } else {
                lost(HouseholdState::Unreachable, up.lastError());
            }
        }
        if (up.isConnected() && needOthers) {
            QDate from, to, today;
            {
                std::lock_guard lock(m_mutex);
                from = m_requests.periodStart;
                to = m_requests.periodEnd;
                today = m_requests.today;
            }
            if (from.isValid()) {
                // An empty result is a failed read; a result with ok false is a reading whose sums
                // could not be formed.
                if (const auto read = up.readOthers(from, to, today)) {
                    needOthers = false;
                    status.refused = read->refused;
                    status.othersUnreadable = !read->ok;
                    publish(status);
                    // Sums that cannot be formed are no figures: the others are
                    // then not there, as before their first reading.
                    std::optional<OthersFigures> f;
                    if (read->ok)
                        f = read->figures;
                    QMetaObject::invokeMethod(
                        this,
                        [this, f] {
                            if (m_others == f)
                                return;
                            m_others = f;
                            // No figures are emitted as default figures, the same as before the
                            // first reading.
                            emit othersChanged(f.value_or(OthersFigures{}));
                        },
                        Qt::QueuedConnection);
                } else {
                    lost(HouseholdState::Unreachable, up.lastError());
                }
            } else {
                // Without a period nothing can be read; a later setPeriod sets refresh again.
                needOthers = false;
            }
        }
        // The connection dropped during one of the statements above.
        if (!up.isConnected() && status.state == HouseholdState::Connected)
            lost(HouseholdState::Unreachable, up.lastError());
        if (up.isConnected())
            publish(status);
        if (finishing)
            return;
        // A notice that came in while our own statements ran is already in
        // libpq's queue and will not wake poll(): take it before sleeping.
        if (up.isConnected()) {
            bool news = false;
            if (!up.takeOthersNews(news))
                lost(HouseholdState::Unreachable, up.session().lastError());
            if (news) {
                needOthers = true;
                continue;
            }
        }

        // The socket entry is left out of the poll when there is no connection.
        pollfd fds[3] = {{m_stopFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {up.session().socket(), POLLIN, 0}};
        const int count = up.isConnected() ? 3 : 2;
        // Connected, the worker sleeps until woken; otherwise only until the next connection try.
        const qint64 left = up.isConnected() ? -1 : retryAt.remainingTime();
        // The timeout is an int of milliseconds, so it is capped at one hour.
        const int n = ::poll(fds, nfds_t(count), left < 0 ? -1 : int(qMin<qint64>(left, 3600000)));
        // An interrupted poll loops again; any other error ends the thread.
        if (n < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        // Without a connection the worker still reports how many rows wait locally.
        if (fds[1].revents & POLLIN) {
            drainFd(m_wakeFd);
            if (!up.isConnected()) {
                // The rows wait; the count of them is news all the same.
                const qint64 waiting = up.waitingRows();
                if (waiting != status.waiting) {
                    status.waiting = waiting;
                    publish(status);
                }
            }
        }
        // A readable socket may hold notices that the others' figures changed.
        if (count == 3 && fds[2].revents) {
            bool news = false;
            if (!up.takeOthersNews(news))
                lost(HouseholdState::Unreachable, up.session().lastError());
            needOthers = needOthers || news;
        }
    }
}
