/*
 * Implements SyncTimer over a QTimer that it holds by value. The timeout connection uses that
 * QTimer as its context, so the callback cannot run once the timer is destroyed. start sets
 * single-shot or repeating anew on each call.
 */
#include "timesync/synctimer.h"

#include <QTimer>

namespace {

class QtSyncTimer final : public SyncTimer
{
public:
    explicit QtSyncTimer(std::function<void()> onTimeout) : m_onTimeout(std::move(onTimeout))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { m_onTimeout(); });
    }

    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        m_timer.setSingleShot(!repeating);
        m_timer.start(interval);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    std::function<void()> m_onTimeout;
    QTimer m_timer;
};

} // namespace

std::unique_ptr<SyncTimer> QtSyncTimerFactory::createTimer(std::function<void()> onTimeout)
{
    return std::make_unique<QtSyncTimer>(std::move(onTimeout));
}
