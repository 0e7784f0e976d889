#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace oryn {

// The async runtime: workers for tasks and commands, and a pool for blocking
// work (waits, sleeps, keystroke round trips). Tests use an inline or a manual
// runner instead.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void spawn(std::function<void()> task) = 0;
    virtual void spawn_blocking(std::function<void()> task) = 0;
};

// The program's runtime. Neither pool has a fixed size: a task goes to an idle
// thread when one is waiting and to a new thread otherwise, so a task never
// waits for another one, however many are blocked on the network. A thread
// left idle for `keep_idle` ends. Destroying the runner waits for every task
// spawned before.
class ThreadPoolRunner final : public TaskRunner {
public:
    explicit ThreadPoolRunner(std::chrono::milliseconds keep_idle);
    ~ThreadPoolRunner() override;
    ThreadPoolRunner(ThreadPoolRunner const&) = delete;
    ThreadPoolRunner& operator=(ThreadPoolRunner const&) = delete;

    void spawn(std::function<void()> task) override;
    void spawn_blocking(std::function<void()> task) override;

    // Threads of both pools that exist now, busy or idle.
    std::size_t live_threads() const;

    class Pool;

private:
    std::shared_ptr<Pool> m_workers;
    std::shared_ptr<Pool> m_blocking;
};

std::unique_ptr<ThreadPoolRunner> make_thread_pool_runner(
    std::chrono::milliseconds keep_idle = std::chrono::seconds(30));

}
