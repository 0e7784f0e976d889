#include "service/history_store.hpp"

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/unicode.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace oryn {

namespace {

constexpr std::array<std::string_view, 6> field_names = { "id", "text", "title", "mode", "app", "at" };
constexpr int other_field = 6;

// One lock for every read and every rewrite of the file, so that a history
// query never reads a file that an insert is in the middle of replacing, and
// two inserts can never interleave their read-modify-write.
std::mutex history_file_mutex;

int field_index(std::string_view key)
{
    for (std::size_t i = 0; i < field_names.size(); ++i) {
        if (field_names[i] == key)
            return static_cast<int>(i);
    }
    return other_field;
}

// Applies one JSON value to the field with this index; false when the value
// has the wrong type. Only integers written without fraction or exponent that
// fit a signed 64-bit value count as integers.
bool set_field(Item& item, int index, json::Value const& value)
{
    switch (index) {
    case 0:
        if (value.is_null()) {
            item.id.reset();
            return true;
        }
        if (value.kind != json::Value::Kind::Int)
            return false;
        item.id = value.int_value;
        return true;
    case 1:
    case 2:
    case 3: {
        if (!value.is_string())
            return false;
        std::string& field = index == 1 ? item.text : index == 2 ? item.title : item.mode;
        field = value.text;
        return true;
    }
    case 4:
        if (value.is_null()) {
            item.app.reset();
            return true;
        }
        if (!value.is_string())
            return false;
        item.app = value.text;
        return true;
    case 5:
        if (value.kind != json::Value::Kind::Int)
            return false;
        item.at = value.int_value;
        return true;
    default:
        return true;
    }
}

std::optional<Item> read_item(json::Value const& value)
{
    Item item;
    if (value.is_object()) {
        std::array<bool, 6> seen {};
        for (auto const& [key, member] : value.members) {
            int index = field_index(key);
            if (index == other_field)
                continue;
            auto& flag = seen[static_cast<std::size_t>(index)];
            if (flag)
                return std::nullopt;
            flag = true;
            if (!set_field(item, index, member))
                return std::nullopt;
        }
        // `id` and `app` may be left out; the other four are required.
        if (!seen[1] || !seen[2] || !seen[3] || !seen[5])
            return std::nullopt;
        return item;
    }
    // The positional form: exactly the six values in key order.
    if (value.is_array()) {
        if (value.items.size() != field_names.size())
            return std::nullopt;
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            if (!set_field(item, static_cast<int>(i), value.items[i]))
                return std::nullopt;
        }
        return item;
    }
    return std::nullopt;
}

// The whole file, or none on any error. A file that is not there is an error
// too: either way the history reads as empty.
std::optional<std::string> read_file(std::filesystem::path const& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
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
        return std::nullopt;
    return text;
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Replaces the file by writing a sibling and renaming it over the original, so
// that a crash or a full disk part-way through leaves either the old history or
// the new one, never a truncated file. The sibling's name is fixed: only one
// rewrite runs at a time, and a copy left behind by a crash is simply
// overwritten by the next insert.
bool replace_file(std::filesystem::path const& path, std::string_view text)
{
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The data must be on disk before the rename makes it the history, or a
    // power cut could leave a renamed but empty file.
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Persisting the directory entry is a courtesy: the rename itself is atomic
    // either way, so a failure here changes nothing the next load will see.
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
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
    for (Item const& item : items) {
        writer.begin_object();
        writer.key("id");
        if (item.id)
            writer.integer(*item.id);
        else
            writer.null();
        writer.key("text").string(item.text);
        writer.key("title").string(item.title);
        writer.key("mode").string(item.mode);
        writer.key("app").optional_string(item.app);
        writer.key("at").integer(item.at);
        writer.end_object();
    }
    writer.end_array();
    return writer.take();
}

void insert_history_item(App& app, Item item)
{
    std::lock_guard lock(history_file_mutex);
    std::vector<Item> items = load_history_locked(app);
    items.insert(items.begin(), std::move(item));
    if (items.size() > max_history_items)
        items.resize(max_history_items);
    auto path = history_path(app);
    if (!path)
        return;
    // A failed write is deliberately dropped: the history is a convenience and
    // the dictation it records has already been pasted.
    (void)replace_file(*path, serialize_items(items));
}

}
