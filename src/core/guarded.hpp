#pragma once

#include <mutex>
#include <utility>

namespace oryn {

// A value that can only be reached through its lock.
template <class T> class Guarded {
public:
    class Handle {
    public:
        Handle(std::mutex& mutex, T& value)
            : m_lock(mutex)
            , m_value(value)
        {
        }
        T& operator*() { return m_value; }
        T* operator->() { return &m_value; }

    private:
        std::unique_lock<std::mutex> m_lock;
        T& m_value;
    };

    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }
    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    [[nodiscard]] Handle lock() { return Handle(m_mutex, m_value); }

    // Copies the value under the lock; the lock is held for the copy only.
    T copy()
    {
        std::lock_guard guard(m_mutex);
        return m_value;
    }

    void replace(T value)
    {
        std::lock_guard guard(m_mutex);
        m_value = std::move(value);
    }

    // Moves the value out and leaves a default-constructed one.
    T take()
    {
        std::lock_guard guard(m_mutex);
        return std::exchange(m_value, T {});
    }

private:
    std::mutex m_mutex;
    T m_value {};
};

}
