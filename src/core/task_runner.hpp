#pragma once

#include <functional>
#include <memory>

namespace oryn {

// The async runtime: a pool of workers for tasks and commands, and a pool for
// blocking work (waits, sleeps, keystroke round trips). Tests use an inline or
// a manual runner instead.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void spawn(std::function<void()> task) = 0;
    virtual void spawn_blocking(std::function<void()> task) = 0;
};

// Asio thread pools; created once at start-up and never destroyed while tasks run.
std::unique_ptr<TaskRunner> make_thread_pool_runner(unsigned workers, unsigned blocking);

}
