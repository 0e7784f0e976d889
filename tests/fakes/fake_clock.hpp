#pragma once

#include "core/clock.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace oryn::fakes {

// A clock that only moves when the test advances it. sleep_for() blocks until
// the clock has been advanced past the sleeper's deadline, so timers run in
// whatever order the test chooses, with no real waiting.
class ManualClock final : public Clock {
public:
    std::int64_t unix_millis() override
    {
        std::lock_guard guard(m_mutex);
        return m_unix_start + m_elapsed.count();
    }
    std::chrono::steady_clock::time_point now() override
    {
        std::lock_guard guard(m_mutex);
        return std::chrono::steady_clock::time_point(m_elapsed);
    }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        std::unique_lock lock(m_mutex);
        auto deadline = m_elapsed + duration;
        ++m_sleepers;
        m_sleeps.push_back(duration);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_elapsed >= deadline; });
        --m_sleepers;
        m_changed.notify_all();
    }

    void advance(std::chrono::milliseconds step)
    {
        {
            std::lock_guard guard(m_mutex);
            m_elapsed += step;
        }
        m_changed.notify_all();
    }
    void set_unix_millis(std::int64_t value)
    {
        std::lock_guard guard(m_mutex);
        m_unix_start = value - m_elapsed.count();
    }
    // Waits (really) until at least n threads are asleep on this clock.
    bool wait_for_sleepers(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_sleepers >= n; });
    }
    std::vector<std::chrono::milliseconds> sleeps()
    {
        std::lock_guard guard(m_mutex);
        return m_sleeps;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::milliseconds m_elapsed { 0 };
    std::int64_t m_unix_start = 1'700'000'000'000;
    int m_sleepers = 0;
    std::vector<std::chrono::milliseconds> m_sleeps;
};

// A clock whose sleeps return at once, for code that only needs to pause.
class InstantClock final : public Clock {
public:
    std::int64_t unix_millis() override { return unix_time.load(); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        std::lock_guard guard(m_mutex);
        sleeps.push_back(duration);
    }
    std::atomic<std::int64_t> unix_time { 1'700'000'000'000 };
    std::vector<std::chrono::milliseconds> sleeps;

private:
    std::mutex m_mutex;
};

}
