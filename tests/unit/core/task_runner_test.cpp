/*
 * Checks the runner from make_thread_pool_runner. Tasks given to spawn or spawn_blocking all run
 * at once however many are stalled. Idle threads end after the given idle time and return for new
 * work. Destruction waits for queued tasks, and a throwing task leaves the pool working. Gate
 * holds tasks until it is opened and counts its waiters, while Flag reports back from a task.
 */
#include "core/task_runner.hpp"
#include "support/gate.hpp"
#include "support/eventually.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace oryn;
using namespace std::chrono_literals;
using oryn::testing::eventually;
using oryn::testing::Gate;

namespace {

// Flag is a one-shot signal from a task to the test thread. The mutex guards m_set so that the
// condition variable cannot miss the change.
class Flag {
public:
    void set()
    {
        std::lock_guard guard(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        // wait gives up after 60 seconds and returns false, so a task that never runs fails the
        // test instead of hanging it.
        return m_changed.wait_for(lock, 60s, [&] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

using Spawn = void (TaskRunner::*)(std::function<void()>);

}

TEST(ThreadPoolRunner, BlockedTasksNeverHoldBackAnotherOne)
{
    struct Case {
        char const* name;
        Spawn spawn;
    };
    // Spawn is a pointer to member, so one loop body tests both spawn and spawn_blocking.
    for (auto const& [name, spawn] :
        { Case { "tasks", &TaskRunner::spawn }, Case { "blocking jobs", &TaskRunner::spawn_blocking } }) {
        auto runner = make_thread_pool_runner();
        Gate gate;
        // Far more stalled calls than this machine has cores.
        constexpr int stalled = 64;
        for (int i = 0; i < stalled; ++i)
            ((*runner).*spawn)([&] { gate.wait(); });
        // All 64 tasks must be waiting at the gate together, which a pool capped near the core
        // count could not reach.
        ASSERT_TRUE(gate.wait_for_waiters(stalled)) << name << ": every task runs at once";

        Flag ran;
        ((*runner).*spawn)([&] { ran.set(); });
        // The extra task must start while all 64 are still blocked.
        EXPECT_TRUE(ran.wait()) << name << ": a new task starts while the others wait";
        // Opening the gate lets the stalled tasks end before the runner is destroyed at the end of
        // the iteration.
        gate.open();
    }
}

TEST(ThreadPoolRunner, IdleThreadsEndAndNewWorkStillRuns)
{
    // An idle time of 1ms lets threads with no work end quickly.
    auto runner = make_thread_pool_runner(1ms);
    Gate gate;
    for (int i = 0; i < 8; ++i)
        runner->spawn([&] { gate.wait(); });
    ASSERT_TRUE(gate.wait_for_waiters(8));
    // Eight blocked tasks hold eight threads.
    EXPECT_EQ(runner->live_threads(), 8u);
    gate.open();

    EXPECT_TRUE(eventually([&] { return runner->live_threads() == 0; })) << "threads left idle end by themselves";

    Flag ran;
    // After every thread has ended, a new task must still get one.
    runner->spawn([&] { ran.set(); });
    EXPECT_TRUE(ran.wait());
}

TEST(ThreadPoolRunner, FinishesQueuedWorkBeforeItIsDestroyed)
{
    constexpr int tasks = 16;
    std::atomic<int> done = 0;
    Gate gate;
    // The tasks are held until every one of them has started, which the
    // destruction right after the last spawn does not wait for.
    std::thread opener([&] {
        gate.wait_for_waiters(tasks);
        gate.open();
    });
    {
        auto runner = make_thread_pool_runner();
        for (int i = 0; i < tasks; ++i) {
            runner->spawn([&] {
                gate.wait();
                ++done;
            });
        }
    }
    // The scope has closed, so all 16 tasks must have finished.
    EXPECT_EQ(done.load(), tasks);
    opener.join();
}

TEST(ThreadPoolRunner, ATaskThatThrowsLeavesTheRunnerWorking)
{
    auto runner = make_thread_pool_runner();
    // The first task throws, and the second must still run.
    runner->spawn([] { throw std::runtime_error("boom"); });
    Flag ran;
    runner->spawn([&] { ran.set(); });
    EXPECT_TRUE(ran.wait());
}
