#pragma once

#include "platform/foreground_window.hpp"

#include <atomic>
#include <mutex>

namespace oryn::fakes {

// The front window's raw title, as the test sets it; counts the queries.
class FakeForegroundWindow final : public platform::ForegroundWindow {
public:
    std::optional<std::string> active_window_title() override
    {
        std::lock_guard guard(m_mutex);
        ++queries;
        return title;
    }
    void set_title(std::optional<std::string> value)
    {
        std::lock_guard guard(m_mutex);
        title = std::move(value);
    }

    int queries = 0;

private:
    std::mutex m_mutex;
    std::optional<std::string> title;
};

}
