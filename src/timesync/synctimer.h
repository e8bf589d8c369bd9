#pragma once

// The timers of the clock synchronisation (the request time-out and the
// hold-down) come from a factory, so tests run ten one-minute periods on a
// scripted timer instead of waiting ten minutes.

#include <chrono>
#include <functional>
#include <memory>

class SyncTimer
{
public:
    virtual ~SyncTimer() = default;
    // (Re)starts the count: the time-out callback runs once after `interval`,
    // or every `interval` while `repeating`, until stop().
    virtual void start(std::chrono::milliseconds interval, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class SyncTimerFactory
{
public:
    virtual ~SyncTimerFactory() = default;
    // A stopped timer calling `onTimeout` on the event loop's thread. The
    // callback is never called after the timer is destroyed.
    virtual std::unique_ptr<SyncTimer> createTimer(std::function<void()> onTimeout) = 0;
};

// QTimer, for the tool.
class QtSyncTimerFactory final : public SyncTimerFactory
{
public:
    std::unique_ptr<SyncTimer> createTimer(std::function<void()> onTimeout) override;
};
