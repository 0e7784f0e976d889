#pragma once

// kept_unreadable_copies: how many set-aside copies of the file an insert keeps.
#include "app/set_aside.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oryn {

struct App;

// One entry of the local history, fields in the order of their JSON keys.
struct Item {
    std::optional<std::int64_t> id; // the service's identifier of the dictation
    std::string text; // what was pasted
    std::string title;
    std::string mode; // "command" marks a spoken request
    std::optional<std::string> app; // the window in front when recording started
    std::int64_t at = 0; // milliseconds since the Unix epoch

    friend bool operator==(Item const&, Item const&) = default;
};

// The file never holds more entries than this, and the history reply neither.
inline constexpr std::size_t max_history_items = 500;

// <data folder>/history.json, creating the folder; none when it cannot be made.
std::optional<std::filesystem::path> history_path(App& app);

// The reading rules of the file, all or nothing: none when any byte breaks them.
std::optional<std::vector<Item>> parse_history(std::string_view text);

// The entries of the file in file order; empty when the file is missing or
// unreadable. Never fails.
std::vector<Item> load_history(App& app);

// The compact JSON array of the entries: no white space, every key in order,
// nulls for absent values ("[]" for none).
std::string serialize_items(std::span<Item const> items);

// Puts one entry at the front of the file, keeping the first 500. Best effort:
// a folder or file that cannot be written loses the entry silently. Content
// that breaks the reading rules is first copied aside; a file that exists but
// cannot be read is left alone, and the entry is then not stored.
void insert_history_item(App& app, Item item);

}
