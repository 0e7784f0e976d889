// Kills a process that keeps inserting history entries at random moments, and
// checks after each kill that the file it leaves loads whole.
#include "service/history_store.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace oryn;

namespace {

std::string slurp(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t start_loop(std::filesystem::path const& data_dir)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(ORYN_HISTORY_INSERT_LOOP, ORYN_HISTORY_INSERT_LOOP, data_dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Removes the test's folder however the test ends.
struct RemoveOnExit {
    std::filesystem::path path;
    ~RemoveOnExit()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}

TEST(HistoryCrash, KilledWriterNeverLeavesUnreadableFile)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "oryn-crash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    std::filesystem::path const root = pattern;
    RemoveOnExit cleanup { root };
    std::filesystem::path const data_dir = root / "data";
    std::filesystem::path const file = data_dir / "history.json";

    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> delay_us(0, 40'000);
    std::size_t last_size = 0;
    int kills_with_file = 0;
    for (int round = 0; round < 60; ++round) {
        pid_t pid = start_loop(data_dir);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the insert loop ended by itself, status " << status;

        if (!std::filesystem::exists(file))
            continue;
        ++kills_with_file;
        auto items = parse_history(slurp(file));
        ASSERT_TRUE(items.has_value()) << "unreadable history after kill in round " << round;
        // Each run starts from the file the previous one left, so the history
        // only grows until it reaches the limit.
        EXPECT_GE(items->size(), last_size) << "round " << round;
        EXPECT_LE(items->size(), max_history_items);
        last_size = items->size();
    }
    EXPECT_GT(kills_with_file, 0) << "no run lived long enough to write the file";
    EXPECT_GT(last_size, 1U);
}
