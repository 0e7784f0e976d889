#pragma once

#include "core/task_runner.hpp"

#include <deque>
#include <functional>
#include <mutex>

namespace oryn::fakes {

// A task runner that only queues; the test runs the queue when it chooses, so
// it can see what happened before and after a task ran.
class ManualTaskRunner final : public TaskRunner {
public:
    void spawn(std::function<void()> task) override { push(std::move(task), m_tasks); }
    void spawn_blocking(std::function<void()> task) override { push(std::move(task), m_blocking); }

    // Runs every queued task, including those queued while running; returns how many ran.
    std::size_t run_all()
    {
        std::size_t ran = 0;
        while (auto task = pop()) {
            task();
            ++ran;
        }
        return ran;
    }
    std::size_t queued()
    {
        std::lock_guard guard(m_mutex);
        return m_tasks.size() + m_blocking.size();
    }

private:
    void push(std::function<void()> task, std::deque<std::function<void()>>& queue)
    {
        std::lock_guard guard(m_mutex);
        queue.push_back(std::move(task));
    }
    std::function<void()> pop()
    {
        std::lock_guard guard(m_mutex);
        for (auto* queue : { &m_tasks, &m_blocking }) {
            if (!queue->empty()) {
                auto task = std::move(queue->front());
                queue->pop_front();
                return task;
            }
        }
        return {};
    }

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    std::deque<std::function<void()>> m_blocking;
};

}
