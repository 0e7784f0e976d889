#include "core/task_runner.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <exception>

namespace oryn {
namespace {

// No exception may leave a pool thread: report it and drop the task.
std::function<void()> guarded(std::function<void()> task)
{
    return [task = std::move(task)] {
        try {
            task();
        } catch (std::exception const& error) {
            std::fprintf(stderr, "task failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "task failed\n");
        }
    };
}

class ThreadPoolRunner final : public TaskRunner {
public:
    ThreadPoolRunner(unsigned workers, unsigned blocking)
        : m_workers(workers)
        , m_blocking(blocking)
    {
    }
    ~ThreadPoolRunner() override
    {
        m_workers.join();
        m_blocking.join();
    }

    void spawn(std::function<void()> task) override { asio::post(m_workers, guarded(std::move(task))); }
    void spawn_blocking(std::function<void()> task) override { asio::post(m_blocking, guarded(std::move(task))); }

private:
    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
};

}

std::unique_ptr<TaskRunner> make_thread_pool_runner(unsigned workers, unsigned blocking)
{
    return std::make_unique<ThreadPoolRunner>(workers, blocking);
}

}
