/*
 * Returns the front window's title and class as set by the test, each guarded by one mutex, and
 * counts title queries.
 */
#pragma once

#include "platform/foreground_window.hpp"

#include <atomic>
#include <mutex>

namespace oryn::fakes {

// The front window's raw title and WM_CLASS, as the test sets them; counts
// the title's queries.
class FakeForegroundWindow final : public platform::ForegroundWindow {
public:
    std::optional<std::string> active_window_title() override
    {
        std::lock_guard guard(m_mutex);
        // Only title queries count; class queries do not.
        ++queries;
        return title;
    }
    std::optional<platform::WindowClass> active_window_class() override
    {
        std::lock_guard guard(m_mutex);
        return window_class;
    }
    // Setting nullopt makes the next query report no front window.
    void set_class(std::optional<platform::WindowClass> value)
    {
        std::lock_guard guard(m_mutex);
        window_class = std::move(value);
    }
    void set_title(std::optional<std::string> value)
    {
        std::lock_guard guard(m_mutex);
        title = std::move(value);
    }

    // Incremented under the mutex on each title query, including those returning nullopt.
    int queries = 0;

private:
    std::mutex m_mutex;
    std::optional<std::string> title;
    std::optional<platform::WindowClass> window_class;
};

}
