#pragma once

#include "platform/hot_keys.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oryn::fakes {

// A global shortcut facility that records what it was asked. fire() plays the
// facility's delivery of a press or release to the handler.
class FakeHotKeys final : public platform::HotKeys {
public:
    std::optional<std::string> refuse_with; // register_chord fails with this text
    std::optional<std::string> unregister_error; // unregister_all fails with this text

    void set_handler(Handler handler) override
    {
        std::lock_guard guard(m_mutex);
        m_handler = std::move(handler);
    }
    Result<void> unregister_all() override
    {
        std::lock_guard guard(m_mutex);
        calls.push_back("unregister_all");
        registered.clear();
        if (unregister_error)
            return fail(*unregister_error);
        return {};
    }
    Result<void> register_chord(platform::Chord const& chord) override
    {
        std::lock_guard guard(m_mutex);
        calls.push_back("register " + platform::chord_text(chord));
        if (refuse_with)
            return fail(*refuse_with);
        registered.push_back(chord);
        return {};
    }

    bool has_handler() override
    {
        std::lock_guard guard(m_mutex);
        return static_cast<bool>(m_handler);
    }
    // Delivers an event as the facility does: with its registry lock held.
    void fire(platform::Chord const& chord, platform::ShortcutState state)
    {
        std::lock_guard guard(m_registry);
        Handler handler;
        {
            std::lock_guard inner(m_mutex);
            handler = m_handler;
        }
        if (handler)
            handler(chord, state);
    }

    std::vector<std::string> calls;
    std::vector<platform::Chord> registered;

private:
    std::mutex m_mutex;
    std::mutex m_registry;
    Handler m_handler;
};

}
