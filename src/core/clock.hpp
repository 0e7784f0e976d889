#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace oryn {

// Time as the program sees it, injected so tests can run timers instantly.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch (wall clock).
    virtual std::int64_t unix_millis() = 0;
    virtual TimePoint now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;

    // Waits on `changed` until `done()` holds or this clock reaches
    // `deadline`, and answers done(). `lock` holds the mutex that guards what
    // done() reads; whoever makes it true notifies `changed`. A cancellable
    // timer is this wait with a "cancelled" flag as done().
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, TimePoint deadline,
        std::function<bool()> const& done)
        = 0;

    bool wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
        std::chrono::milliseconds timeout, std::function<bool()> const& done)
    {
        return wait_until(lock, changed, now() + timeout, done);
    }
};

std::unique_ptr<Clock> make_system_clock();

}
