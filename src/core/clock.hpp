#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace oryn {

// Time as the program sees it, injected so tests can run timers instantly.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch (wall clock).
    virtual std::int64_t unix_millis() = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

std::unique_ptr<Clock> make_system_clock();

}
