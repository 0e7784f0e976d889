#include "core/task_runner.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace oryn {

namespace {

// No exception may leave a pool thread: report it and drop the task.
void run_guarded(std::function<void()>& task)
{
    try {
        task();
    } catch (std::exception const& error) {
        std::fprintf(stderr, "task failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "task failed\n");
    }
}

}

// One pool of threads that grows on demand. Its threads hold a share of it, so
// it outlives the last of them whatever order things end in.
class ThreadPoolRunner::Pool : public std::enable_shared_from_this<Pool> {
public:
    explicit Pool(std::chrono::milliseconds keep_idle)
        : m_keep_idle(keep_idle)
    {
    }

    void post(std::function<void()> task)
    {
        std::unique_lock lock(m_mutex);
        m_queue.push_back(std::move(task));
        // Every queued task needs a thread of its own: wake an idle one while
        // there are more idle threads than tasks waiting, start one otherwise.
        if (m_idle >= m_queue.size()) {
            m_changed.notify_one();
            return;
        }
        ++m_threads;
        lock.unlock();
        try {
            std::thread([pool = shared_from_this()] { pool->work(); }).detach();
        } catch (std::system_error const&) {
            lock.lock();
            --m_threads;
            // With a thread left, the task waits for it; with none, it could
            // never run.
            if (m_threads == 0) {
                std::fputs("failed to spawn thread\n", stderr);
                std::abort();
            }
        }
    }

    // Waits until every task has run and every thread has ended.
    void stop()
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_threads == 0; });
    }

    std::size_t threads() const
    {
        std::lock_guard guard(m_mutex);
        return m_threads;
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            if (m_queue.empty()) {
                if (m_stopping)
                    break;
                ++m_idle;
                bool const woken
                    = m_changed.wait_for(lock, m_keep_idle, [&] { return !m_queue.empty() || m_stopping; });
                --m_idle;
                if (!woken)
                    break;
                continue;
            }
            auto task = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            run_guarded(task);
            task = nullptr; // the task's captures go before the lock is taken again
            lock.lock();
        }
        --m_threads;
        m_changed.notify_all();
    }

    std::chrono::milliseconds const m_keep_idle;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_idle = 0;
    std::size_t m_threads = 0;
    bool m_stopping = false;
};

ThreadPoolRunner::ThreadPoolRunner(std::chrono::milliseconds keep_idle)
    : m_workers(std::make_shared<Pool>(keep_idle))
    , m_blocking(std::make_shared<Pool>(keep_idle))
{
}

ThreadPoolRunner::~ThreadPoolRunner()
{
    m_workers->stop();
    m_blocking->stop();
}

void ThreadPoolRunner::spawn(std::function<void()> task) { m_workers->post(std::move(task)); }
void ThreadPoolRunner::spawn_blocking(std::function<void()> task) { m_blocking->post(std::move(task)); }

std::size_t ThreadPoolRunner::live_threads() const { return m_workers->threads() + m_blocking->threads(); }

std::unique_ptr<ThreadPoolRunner> make_thread_pool_runner(std::chrono::milliseconds keep_idle)
{
    return std::make_unique<ThreadPoolRunner>(keep_idle);
}

}
