/*
 * Gives each created timer a due time on one shared scripted clock. advance() keeps picking the
 * earliest active timer due by the target, sets the clock to that due time, reschedules or
 * deactivates it, runs its callback, and finally parks the clock at the target. Timers add
 * themselves to the factory's list when built and remove themselves when destroyed.
 */
#pragma once

// Timers on a scripted time line: advance() moves the time on and fires every
// timer that falls due on the way, in order, so ten one-minute periods pass
// in a moment.

#include "timesync/synctimer.h"

#include <algorithm>
#include <vector>

class ScriptedTimers final : public SyncTimerFactory
{
public:
    using ms = std::chrono::milliseconds;

    std::unique_ptr<SyncTimer> createTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<Timer>(*this, std::move(onTimeout));
    }

    ms now() const { return m_now; }

    void advance(ms by)
    {
        const ms until = m_now + by;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : m_timers) {
                // Ties on due time go to the timer earlier in the list, since only a strictly
                // earlier due replaces the pick.
                if (t->active && t->due <= until && (!next || t->due < next->due))
                    next = t;
            }
            if (!next)
                break;
            m_now = next->due;
            // The timer is rescheduled before its callback, so a stop or restart inside the
            // callback sticks. A repeating timer due at 10 ms with interval 5 ms next falls due at
            // 15 ms.
            if (next->repeating)
                next->due += next->interval;
            else
                next->active = false;
            next->onTimeout(); // may stop, restart or destroy any timer
        }
        m_now = until;
    }

    // Timers running now.
    int activeCount() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer* t) { return t->active; }));
    }

private:
    struct Timer final : SyncTimer
    {
        Timer(ScriptedTimers& owner_, std::function<void()> onTimeout_)
            : owner(owner_), onTimeout(std::move(onTimeout_))
        {
            owner.m_timers.push_back(this);
        }
        ~Timer() override { std::erase(owner.m_timers, this); }
        Timer(const Timer&) = delete;
        Timer& operator=(const Timer&) = delete;

        void start(ms interval_, bool repeating_) override
        {
            // A zero or negative interval becomes 1 ms, so a repeating timer always moves forward
            // and advance() comes to an end.
            interval = std::max(interval_, ms(1));
            repeating = repeating_;
            due = owner.m_now + interval;
            active = true;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        ScriptedTimers& owner;
        std::function<void()> onTimeout;
        ms interval{0};
        ms due{0};
        bool repeating = false;
        bool active = false;
    };

    std::vector<Timer*> m_timers;
    ms m_now{0};
};
