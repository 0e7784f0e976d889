#include "app/set_aside.hpp"

#include "app/file_replace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace oryn {

namespace {

// "20261216T110442.123Z": sorts as the time does.
std::string utc_stamp()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    auto seconds = system_clock::to_time_t(now);
    // Only the millisecond part; to_time_t already gives the whole seconds.
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm {};
    ::gmtime_r(&seconds, &tm);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
}

std::string set_aside_prefix(std::filesystem::path const& path) { return path.filename().string() + ".unreadable-"; }

// Removes the oldest set-aside copies of one file beyond the last few.
void prune_set_aside_copies(std::filesystem::path const& path)
{
    auto const prefix = set_aside_prefix(path);
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        // Only names that start with this file's prefix count, so copies of other data files in
        // the same folder are left alone.
        if (entry.path().filename().string().starts_with(prefix))
            copies.push_back(entry.path());
    }
    if (copies.size() <= kept_unreadable_copies)
        return;
    // The names carry the time of the copy, so their order is its age.
    std::sort(copies.begin(), copies.end());
    // Keeps the last kept_unreadable_copies names: with 5 copies and 3 kept, indexes 0 and 1 are
    // removed.
    for (std::size_t i = 0; i + kept_unreadable_copies < copies.size(); ++i)
        std::filesystem::remove(copies[i], error);
}

}

Result<std::string, ReadFailure> read_data_file(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Unreadable);
    std::string text;
    std::array<char, 65536> buffer;
    bool ok = true;
    for (;;) {
        // Reads in 64 KiB chunks until read gives 0; an interrupted read is retried, and any other
        // error makes the whole file Unreadable.
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (got == 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok)
        return std::unexpected(ReadFailure::Unreadable);
    return text;
}

bool set_aside(std::filesystem::path const& path, std::string_view bytes)
{
    std::string base = set_aside_prefix(path) + utc_stamp();
    auto folder = path.parent_path();
    // Two copies within one millisecond get a counter after the stamp, which
    // still sorts after the first.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = attempt == 0 ? base : fmt::format("{}.{:02}", base, attempt);
        auto created = create_new_file(folder / name, bytes);
        if (created) {
            prune_set_aside_copies(path);
            return true;
        }
        // A failure with the name still free was not a clash, so another name would not help.
        if (!std::filesystem::exists(folder / name))
            return false;
    }
    return false;
}

}
