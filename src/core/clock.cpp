/*
 * Backs Clock with real time: wall milliseconds from system_clock, now() and deadlines from
 * steady_clock, and sleeps and waits that really block the thread.
 */
#include "core/clock.hpp"

#include <thread>

namespace oryn {
namespace {

class SystemClock final : public Clock {
public:
    std::int64_t unix_millis() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, TimePoint deadline,
        std::function<bool()> const& done) override
    {
        // Returns done() as last checked, so false means the deadline came first.
        return changed.wait_until(lock, deadline, done);
    }
};

}

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

}
