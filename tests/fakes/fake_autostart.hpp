#pragma once

#include "platform/autostart.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oryn::fakes {

// A start-at-login facility that records "enable" and "disable" and can be made
// to refuse them.
class FakeAutostart final : public platform::Autostart {
public:
    std::optional<std::string> refuse_with; // enable and disable fail with this text

    Result<void> enable() override { return change("enable", true); }
    Result<void> disable() override { return change("disable", false); }
    Result<bool> is_enabled() override
    {
        std::lock_guard guard(m_mutex);
        return enabled;
    }

    std::vector<std::string> calls()
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }

    bool enabled = false;

private:
    Result<void> change(std::string what, bool value)
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back(std::move(what));
        if (refuse_with)
            return fail(*refuse_with);
        enabled = value;
        return {};
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

}
