#pragma once

#include "platform/key_simulator.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace oryn::fakes {

// Records key steps as "ctrl down", "c click", "ctrl up", "let go:shift",
// "release all:ctrl". The modifiers the user holds are a set of
// platform::modifier_* bits; letting go of one takes it out of the set.
class FakeKeySimulator final : public platform::KeySimulator {
public:
    bool fail_create = false;
    // The step number (0-based, counting every call) that the "system" refuses.
    int refuse_step = -1;
    // Called with each log entry as it happens, on the thread that sends the
    // keys: lets a test play the application that receives them.
    std::function<void(std::string const&)> on_step;
    // What modifiers_held() and the keystrokes' held_modifiers() answer (true
    // stands for Shift), and how often modifiers_held() was asked.
    std::atomic<platform::ModifierSet> hold_modifiers { 0 };
    std::atomic<int> modifier_queries { 0 };

    Result<std::unique_ptr<platform::KeyStrokes>> create() override
    {
        if (fail_create)
            return fail("no display");
        return std::unique_ptr<platform::KeyStrokes>(std::make_unique<Strokes>(*this));
    }

    platform::ModifierSet modifiers_held() override
    {
        ++modifier_queries;
        return hold_modifiers.load();
    }

    std::vector<std::string> log()
    {
        std::lock_guard guard(m_mutex);
        return m_log;
    }

private:
    class Strokes final : public platform::KeyStrokes {
    public:
        explicit Strokes(FakeKeySimulator& owner)
            : m_owner(owner)
        {
        }
        ~Strokes() override
        {
            std::string held;
            for (auto const& key : m_held)
                held += (held.empty() ? "" : ",") + key;
            m_owner.append("release all:" + held);
        }
        Result<void> control(platform::KeyDirection direction) override { return step("ctrl", direction); }
        Result<void> shift(platform::KeyDirection direction) override { return step("shift", direction); }
        Result<void> insert(platform::KeyDirection direction) override { return step("insert", direction); }
        platform::ModifierSet held_modifiers() override { return m_owner.hold_modifiers.load(); }
        Result<void> let_go(platform::ModifierSet modifiers) override
        {
            std::string names;
            for (auto [bit, name] :
                { std::pair { platform::modifier_shift, "shift" }, std::pair { platform::modifier_control, "ctrl" },
                    std::pair { platform::modifier_alt, "alt" }, std::pair { platform::modifier_super, "super" } }) {
                if (modifiers & bit)
                    names += (names.empty() ? "" : ",") + std::string(name);
            }
            if (m_owner.next_step() == m_owner.refuse_step) {
                m_owner.append("let go:" + names + " refused");
                return fail("refused");
            }
            m_owner.hold_modifiers &= static_cast<platform::ModifierSet>(~modifiers);
            m_owner.append("let go:" + names);
            return {};
        }
        Result<void> character(char32_t c, platform::KeyDirection direction) override
        {
            return step(std::string(1, static_cast<char>(c)), direction);
        }

    private:
        Result<void> step(std::string key, platform::KeyDirection direction)
        {
            if (m_owner.next_step() == m_owner.refuse_step) {
                m_owner.append(key + " refused");
                return fail("refused");
            }
            switch (direction) {
            case platform::KeyDirection::Press:
                m_held.push_back(key);
                m_owner.append(key + " down");
                break;
            case platform::KeyDirection::Release:
                std::erase(m_held, key);
                m_owner.append(key + " up");
                break;
            case platform::KeyDirection::Click:
                m_owner.append(key + " click");
                break;
            }
            return {};
        }
        FakeKeySimulator& m_owner;
        std::vector<std::string> m_held;
    };

    int next_step()
    {
        std::lock_guard guard(m_mutex);
        return m_steps++;
    }
    void append(std::string entry)
    {
        {
            std::lock_guard guard(m_mutex);
            m_log.push_back(entry);
        }
        if (on_step)
            on_step(entry);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_log;
    int m_steps = 0;
};

}
