#pragma once

#include "core/clock.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace oryn::fakes {

// A clock that only moves when the test advances it. sleep_for() blocks until
// the clock has been advanced past the sleeper's deadline, and wait_until()
// until its condition holds or the clock has passed its deadline, so timers
// and time-outs run in whatever order the test chooses, with no real waiting.
class ManualClock final : public Clock {
public:
    std::int64_t unix_millis() override
    {
        std::lock_guard guard(m_mutex);
        return m_unix_start + m_elapsed.count();
    }
    TimePoint now() override
    {
        std::lock_guard guard(m_mutex);
        return TimePoint(m_elapsed);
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
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, TimePoint deadline,
        std::function<bool()> const& done) override
    {
        // The caller's mutex is never held while this clock's own are taken
        // by advance(), which locks the caller's mutex to wake it: registering
        // and leaving happen with it released.
        Waiter waiter { lock.mutex(), &changed };
        lock.unlock();
        {
            std::lock_guard guard(m_waiters_mutex);
            m_waiters.push_back(&waiter);
        }
        {
            std::lock_guard guard(m_mutex);
            ++m_sleepers;
            m_waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TimePoint(m_elapsed)));
        }
        m_changed.notify_all();
        lock.lock();
        while (!done() && now() < deadline)
            changed.wait(lock);
        lock.unlock();
        {
            std::lock_guard guard(m_waiters_mutex);
            std::erase(m_waiters, &waiter);
        }
        {
            std::lock_guard guard(m_mutex);
            --m_sleepers;
        }
        m_changed.notify_all();
        lock.lock();
        return done();
    }

    void advance(std::chrono::milliseconds step)
    {
        {
            std::lock_guard guard(m_mutex);
            m_elapsed += step;
        }
        m_changed.notify_all();
        std::lock_guard guard(m_waiters_mutex);
        for (Waiter* waiter : m_waiters) {
            // Taking the waiter's mutex once means it is either before its
            // test of the time or inside its wait: the notification is not lost.
            {
                std::lock_guard waiter_guard(*waiter->mutex);
            }
            waiter->changed->notify_all();
        }
    }
    void set_unix_millis(std::int64_t value)
    {
        std::lock_guard guard(m_mutex);
        m_unix_start = value - m_elapsed.count();
    }
    // Waits (really) until at least n threads sleep or wait on this clock.
    bool wait_for_sleepers(int n, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_sleepers >= n; });
    }
    // Waits (really) until n sleeps, or n waits, have begun in all: unlike
    // the number of sleepers, this tells one sleep from the next.
    bool wait_for_sleeps(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_sleeps.size() >= n; });
    }
    bool wait_for_waits(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_waits.size() >= n; });
    }
    std::vector<std::chrono::milliseconds> sleeps()
    {
        std::lock_guard guard(m_mutex);
        return m_sleeps;
    }
    // The time-outs of the waits begun so far, counted from their start.
    std::vector<std::chrono::milliseconds> waits()
    {
        std::lock_guard guard(m_mutex);
        return m_waits;
    }

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* changed;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::milliseconds m_elapsed { 0 };
    std::int64_t m_unix_start = 1'700'000'000'000;
    int m_sleepers = 0;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::vector<std::chrono::milliseconds> m_waits;

    std::mutex m_waiters_mutex; // taken before any waiter's own mutex
    std::vector<Waiter*> m_waiters;
};

// A clock whose sleeps return at once, for code that only needs to pause.
// Its waits for a condition are real, bounded by their deadline.
class InstantClock final : public Clock {
public:
    std::int64_t unix_millis() override { return unix_time.load(); }
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override
    {
        std::lock_guard guard(m_mutex);
        sleeps.push_back(duration);
    }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, TimePoint deadline,
        std::function<bool()> const& done) override
    {
        return changed.wait_until(lock, deadline, done);
    }
    std::atomic<std::int64_t> unix_time { 1'700'000'000'000 };
    std::vector<std::chrono::milliseconds> sleeps;

private:
    std::mutex m_mutex;
};

}
