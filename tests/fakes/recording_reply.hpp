/*
 * Records how one command call was answered, for a test to check afterwards. ok() and error() each
 * add one to a shared count and overwrite their own latest text, while the readers return copies;
 * one mutex guards all three fields, so an answer given on another thread is read whole.
 */
#pragma once

#include "platform/commands.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace oryn::fakes {

// The answer channel of one command call, keeping every answer it was given
// (a correct dispatcher gives exactly one).
class RecordingReply final : public platform::Reply {
public:
    void ok(std::string json) override
    {
        std::lock_guard guard(m_mutex);
        ++m_answers;
        m_value = std::move(json);
    }
    void error(std::string text) override
    {
        std::lock_guard guard(m_mutex);
        ++m_answers;
        m_error = std::move(text);
    }

    // A count above one means the call was answered more than once, since both texts keep only
    // their last value and may both be set.
    int answers()
    {
        std::lock_guard guard(m_mutex);
        return m_answers;
    }
    std::optional<std::string> value()
    {
        std::lock_guard guard(m_mutex);
        return m_value;
    }
    std::optional<std::string> error_text()
    {
        std::lock_guard guard(m_mutex);
        return m_error;
    }

private:
    std::mutex m_mutex;
    int m_answers = 0;
    std::optional<std::string> m_value;
    std::optional<std::string> m_error;
};

}
