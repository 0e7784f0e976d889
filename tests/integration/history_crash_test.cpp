// Kills a process that keeps inserting history entries at random moments, and
// checks after each kill that the file it leaves loads whole.
#include "service/history_store.hpp"

#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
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

// The inode of the file, 0 when there is none: a replaced file has a new one.
ino_t file_identity(std::filesystem::path const& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Ends and reaps a loop that is still running when the test stops early.
struct KillOnExit {
    pid_t pid;
    ~KillOnExit()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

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
    std::uniform_int_distribution<int> delay_us(0, 5'000);
    std::size_t last_size = 0;
    int kills_with_file = 0;
    for (int round = 0; round < 60; ++round) {
        auto before = file_identity(file);
        pid_t pid = start_loop(data_dir);
        ASSERT_GT(pid, 0);
        // A failed assertion must not leave the loop running.
        KillOnExit guard { pid };
        // Each run completes at least one insert (every insert renames a new
        // file into place), however slow the machine; the kill then lands at
        // a random moment of the inserts that follow.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (file_identity(file) == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(file_identity(file) != before) << "no insert completed within 30 s in round " << round;
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        guard.pid = 0;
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
