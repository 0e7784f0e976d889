#include "service/history_store.hpp"

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "app/file_replace.hpp"
#include "app/set_aside.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/unicode.hpp"

#include <mutex>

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

// Callers hold history_file_mutex.
std::vector<Item> load_history_locked(App& app)
{
    auto path = history_path(app);
    if (!path)
        return {};
    auto text = read_data_file(*path);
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
    if (auto text = read_data_file(*path)) {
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
