#include "service/history_store.hpp"

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "app/file_replace.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace oryn {

namespace {

// An entry's JSON form, in the order of its keys; `id` and `app` may be left out.
constexpr json::Fields<Item, 6> fields { {
    { "id", &Item::id, false },
    { "text", &Item::text, true },
    { "title", &Item::title, true },
    { "mode", &Item::mode, true },
    { "app", &Item::app, false },
    { "at", &Item::at, true },
} };

// One lock for every read and every rewrite of the file, so that a history
// query never reads a file that an insert is in the middle of replacing, and
// two inserts can never interleave their read-modify-write.
std::mutex history_file_mutex;

// A field's key given twice makes the entry unreadable; the positional form
// holds exactly one value per field, in key order.
constexpr json::RecordRules rules { json::RepeatedKeys::RefusedForFields, json::ArrayForm::Whole };

// Only integers written without fraction or exponent that fit a signed
// 64-bit value count as integers.
std::optional<Item> read_item(json::Value const& value)
{
    auto item = json::read_record(value, fields, rules);
    if (!item)
        return std::nullopt;
    return std::move(*item);
}

// Why the file could not be had: it is not there, or it is there and could
// not be opened or read (EACCES, EIO, a folder in its place...).
enum class ReadFailure { Missing, Unreadable };

Result<std::string, ReadFailure> read_file(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno == ENOENT ? ReadFailure::Missing : ReadFailure::Unreadable);
    std::string text;
    std::array<char, 65536> buffer;
    bool ok = true;
    for (;;) {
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

constexpr std::string_view set_aside_prefix = "history.json.unreadable-";

// "20261216T110442.123Z": sorts as the time does.
std::string utc_stamp()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    auto seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm {};
    ::gmtime_r(&seconds, &tm);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
}

// Removes the oldest set-aside copies beyond the last few.
void prune_set_aside_copies(std::filesystem::path const& folder)
{
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(set_aside_prefix))
            copies.push_back(entry.path());
    }
    if (copies.size() <= kept_unreadable_copies)
        return;
    // The names carry the time of the copy, so their order is its age.
    std::sort(copies.begin(), copies.end());
    for (std::size_t i = 0; i + kept_unreadable_copies < copies.size(); ++i)
        std::filesystem::remove(copies[i], error);
}

// Keeps the bytes of an unreadable history under a name of its own beside the
// file, so that a file broken by another hand or a bad disk block can still be
// mended; false when no copy could be made.
bool set_aside(std::filesystem::path const& path, std::string_view bytes)
{
    std::string base = std::string(set_aside_prefix) + utc_stamp();
    auto folder = path.parent_path();
    // Two copies within one millisecond get a counter after the stamp, which
    // still sorts after the first.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = attempt == 0 ? base : fmt::format("{}.{:02}", base, attempt);
        auto created = create_new_file(folder / name, bytes);
        if (created) {
            prune_set_aside_copies(folder);
            return true;
        }
        if (!std::filesystem::exists(folder / name))
            return false;
    }
    return false;
}

// Callers hold history_file_mutex.
std::vector<Item> load_history_locked(App& app)
{
    auto path = history_path(app);
    if (!path)
        return {};
    auto text = read_file(*path);
    if (!text)
        return {};
    auto items = parse_history(*text);
    if (!items)
        return {};
    return std::move(*items);
}

}

std::optional<std::filesystem::path> history_path(App& app) { return data_file_path(app, "history.json"); }

std::optional<std::vector<Item>> parse_history(std::string_view text)
{
    // The parser checks the encoding too; checking first keeps the rule
    // visible and independent of the parser's options.
    if (!unicode::is_valid_utf8(text))
        return std::nullopt;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    std::vector<Item> items;
    items.reserve(parsed->items.size());
    for (auto const& element : parsed->items) {
        auto item = read_item(element);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

std::vector<Item> load_history(App& app)
{
    std::lock_guard lock(history_file_mutex);
    return load_history_locked(app);
}

std::string serialize_items(std::span<Item const> items)
{
    json::Writer writer(json::Writer::Style::Compact);
    writer.begin_array();
    for (Item const& item : items)
        json::write_record(item, fields, writer);
    writer.end_array();
    return writer.take();
}

void insert_history_item(App& app, Item item)
{
    std::lock_guard lock(history_file_mutex);
    auto path = history_path(app);
    if (!path)
        return;
    std::vector<Item> items;
    if (auto text = read_file(*path)) {
        if (auto parsed = parse_history(*text)) {
            items = std::move(*parsed);
        } else if (!text->empty() && !set_aside(*path, *text)) {
            // Without a copy the new list would erase the only one.
            return;
        }
    } else if (text.error() == ReadFailure::Unreadable) {
        // A file that is there but cannot be read may hold the whole history;
        // losing this one entry is the lesser harm.
        return;
    }
    items.insert(items.begin(), std::move(item));
    if (items.size() > max_history_items)
        items.resize(max_history_items);
    // A failed write is deliberately dropped: the history is a convenience and
    // the dictation it records has already been pasted.
    (void)replace_file(*path, serialize_items(items));
}

}
