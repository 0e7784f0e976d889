#pragma once

#include "platform/key_hook.hpp"

#include <mutex>
#include <utility>

namespace oryn::fakes {

// A key feed that cannot start: run keeps the procedure it was given and
// returns at once, as a hook that could not be installed does.
class FakeKeyHook final : public platform::KeyHook {
public:
    void run(Procedure given) override
    {
        std::lock_guard guard(m_mutex);
        procedure = std::move(given);
    }

    Procedure procedure;

private:
    std::mutex m_mutex;
};

}
