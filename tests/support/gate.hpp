#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace oryn::testing {

// Holds every thread that waits on it until the test opens it, the way a
// network call holds its thread until the reply comes. The test can wait until
// a given number of threads have reached it, so that it acts while they are
// known to be held.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiters;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }

    // Waits until `count` threads in all have reached the gate; false when
    // they have not within `timeout`.
    bool wait_for_waiters(int count, std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_waiters >= count; });
    }

    // Lets the held threads go on, and every later one pass straight through.
    void open()
    {
        std::lock_guard guard(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiters = 0; // every thread that reached the gate, held or let through
    bool m_open = false;
};

}
