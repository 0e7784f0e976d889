#pragma once

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oryn {

struct App;

// The user's choices, in the order of their JSON keys.
struct Settings {
    std::string shortcut = "Ctrl+Shift+Space";
    std::string mode = "hold";
    bool useSelection = false;
    bool sounds = true;
    bool autostart = false;
    std::optional<std::string> email;
    std::optional<std::string> name;

    friend bool operator==(Settings const&, Settings const&) = default;
};

Settings default_settings();
Settings clone_settings(Settings const& settings);

// Reads a Settings record from a parsed JSON value (object or array form). The
// error describes the problem in the reader's words, naming "struct Settings"
// where a record was expected and a repeated key as a duplicate field.
Result<Settings> read_settings(json::Value const& value);
// The whole file's reading rules: parse, then read_settings.
Result<Settings> parse_settings(std::string_view text);

// Every key as one JSON object, in field order, into a writer.
void serialize_settings(Settings const& settings, json::Writer& writer);
// Compact JSON (replies to the pages).
std::string settings_to_json(Settings const& settings);
// The written file form: two-blank indent, nulls, no final line break.
std::string settings_file_text(Settings const& settings);

// <data folder>/settings.json, creating the folder; none when it cannot be made.
std::optional<std::filesystem::path> settings_path(App& app);
Settings load_settings(App& app);
Result<void> write_settings(App& app, Settings const& settings);
// Locks the settings of Shared, copies them, unlocks.
Settings settings_snapshot(App& app);

}
