// Kills a process that keeps inserting history entries while it is inside a
// rewrite of the file, and checks after each kill that the file it leaves
// loads whole and holds exactly the entries of the inserts that had returned.
#include "service/history_store.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oryn;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: a busy machine may take long to start a process or to finish a
// rewrite, and nothing here depends on how long that takes.
constexpr auto patience = std::chrono::seconds(30);

// The insert loop with its standard output on a pipe: one line per insert
// that has returned, naming the entry's id.
class Writer {
public:
    Writer(fs::path const& data_dir, std::int64_t first_id)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            std::string const first = std::to_string(first_id);
            ::execl(ORYN_HISTORY_INSERT_LOOP, ORYN_HISTORY_INSERT_LOOP, data_dir.c_str(), first.c_str(),
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~Writer()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    pid_t pid() const { return m_pid; }

    // Until at least count inserts have returned; false when none came in time.
    bool wait_for_inserts(std::size_t count)
    {
        auto const deadline = Clock::now() + patience;
        while (m_stored.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd ready { .fd = m_out, .events = POLLIN, .revents = 0 };
            if (::poll(&ready, 1, static_cast<int>(left)) <= 0 || !read_some())
                return false;
        }
        return true;
    }

    // After the process has ended: every id it reported.
    std::vector<std::int64_t> const& all_stored()
    {
        while (read_some()) { }
        return m_stored;
    }

    // Kills it; true when it died of that signal.
    bool kill()
    {
        int status = 0;
        if (::kill(m_pid, SIGKILL) != 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return false;
        m_reaped = true;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    bool read_some()
    {
        char buffer[4096];
        ssize_t got = ::read(m_out, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            return true;
        if (got <= 0)
            return false;
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                m_line += buffer[i];
                continue;
            }
            m_stored.push_back(std::strtoll(m_line.c_str(), nullptr, 10));
            m_line.clear();
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_line;
    std::vector<std::int64_t> m_stored;
};

// The temporary files that a rewrite writes beside the history before renaming
// one over it: ".history.json." and a unique ending.
std::vector<fs::path> temporaries(fs::path const& data_dir)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(data_dir, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(".history.json."))
            found.push_back(it->path());
    }
    return found;
}

bool rewrite_under_way(fs::path const& data_dir) { return !temporaries(data_dir).empty(); }

// Stops the writer at a moment when its rewrite is under way: the temporary
// file that a rewrite writes before renaming it over the history exists, and
// still exists once the process is stopped. Only then can a kill land inside
// the rewrite. False when no such moment came in time.
bool stop_inside_rewrite(pid_t pid, fs::path const& data_dir, std::mt19937& random)
{
    // Where inside the rewrite the process stops varies: at once when the
    // sibling appears (while its bytes are written) or a little later (while
    // they are flushed to the disk).
    std::uniform_int_distribution<int> later_us(0, 3000);
    auto const deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        if (!rewrite_under_way(data_dir))
            continue;
        std::this_thread::sleep_for(std::chrono::microseconds(later_us(random)));
        if (::kill(pid, SIGSTOP) != 0)
            return false;
        int status = 0;
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))
            return false;
        if (rewrite_under_way(data_dir))
            return true;
        // The rename came first: let it go on to its next rewrite.
        ::kill(pid, SIGCONT);
    }
    return false;
}

}

TEST(HistoryCrash, AWriterKilledInsideARewriteLeavesTheLastCompleteHistory)
{
    oryn::testing::TempDir const root { "oryn-crash" };
    fs::path const data_dir = root / "data";
    fs::path const file = data_dir / "history.json";

    // The choices of where to stop vary from run to run; ORYN_TEST_SEED
    // repeats a run's choices (the kills still land wherever the writer is).
    char const* given_seed = std::getenv("ORYN_TEST_SEED");
    auto const seed
        = given_seed ? static_cast<std::uint32_t>(std::strtoul(given_seed, nullptr, 10)) : std::random_device {}();
    std::printf("seed %u (ORYN_TEST_SEED=%u repeats it)\n", seed, seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> inserts_first(1, 4);
    std::size_t stored = 0;
    std::int64_t next_id = 1;
    int const rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A temporary file left by the previous kill would look like a
        // rewrite under way.
        for (auto const& left : temporaries(data_dir)) {
            std::error_code ignored;
            fs::remove(left, ignored);
        }

        Writer writer(data_dir, next_id);
        ASSERT_GT(writer.pid(), 0);
        // Some inserts return first, so every kill finds a history to keep.
        ASSERT_TRUE(writer.wait_for_inserts(inserts_first(random))) << "the insert loop stores nothing";
        ASSERT_TRUE(stop_inside_rewrite(writer.pid(), data_dir, random)) << "no rewrite could be caught under way";
        ASSERT_TRUE(writer.kill());
        ASSERT_TRUE(rewrite_under_way(data_dir)) << "the kill landed inside a rewrite";

        auto const& ids = writer.all_stored();
        ASSERT_FALSE(ids.empty());
        stored += ids.size();
        next_id = ids.back() + 1;

        // The file is the one the last returned insert wrote: whole, newest
        // first, nothing of the insert that was killed.
        auto items = parse_history(oryn::testing::read_file(file));
        ASSERT_TRUE(items.has_value()) << "unreadable history after the kill";
        ASSERT_EQ(items->size(), std::min(stored, max_history_items));
        for (std::size_t i = 0; i < items->size(); ++i)
            ASSERT_EQ((*items)[i].id, ids.back() - static_cast<std::int64_t>(i)) << "entry " << i;
    }
    std::printf("%d kills, each inside a rewrite; %zu entries stored in all\n", rounds, stored);
}
