#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace oryn {

// A channel that carries at most one value. The receiver learns whether a
// value came, or the sender was dropped without sending, or time ran out.
template <class T> class OneShot {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<T> value;
        bool closed = false;
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;
        Sender(Sender const&) = delete;
        ~Sender() { close(); }

        // Returns false when the value could not be delivered (already sent).
        bool send(T value)
        {
            if (!m_state)
                return false;
            {
                std::lock_guard guard(m_state->mutex);
                if (m_state->closed)
                    return false;
                m_state->value = std::move(value);
                m_state->closed = true;
            }
            m_state->changed.notify_all();
            m_state.reset();
            return true;
        }

    private:
        void close()
        {
            if (!m_state)
                return;
            {
                std::lock_guard guard(m_state->mutex);
                m_state->closed = true;
            }
            m_state->changed.notify_all();
            m_state.reset();
        }
        std::shared_ptr<State> m_state;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }

        // The value, or none when the sender was dropped without sending.
        std::optional<T> wait()
        {
            std::unique_lock lock(m_state->mutex);
            m_state->changed.wait(lock, [&] { return m_state->closed; });
            return std::move(m_state->value);
        }

        // As wait(), but gives none also when no answer came within the timeout.
        std::optional<T> wait_for(std::chrono::milliseconds timeout)
        {
            std::unique_lock lock(m_state->mutex);
            if (!m_state->changed.wait_for(lock, timeout, [&] { return m_state->closed; }))
                return std::nullopt;
            return std::move(m_state->value);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    static std::pair<Sender, Receiver> make()
    {
        auto state = std::make_shared<State>();
        return { Sender(state), Receiver(state) };
    }
};

}
