#pragma once

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/result.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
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

// How the changes of the settings in Shared reach settings.json: in the order
// in which they were made. Each change is numbered while the settings lock is
// held, and the file is written under a lock of its own that is never held
// together with the settings lock, so no reader of the settings waits for the
// disk. A writer that finds a later change already written drops its own,
// older record: whatever order the writers reach the file in, it ends with
// the newest record, which holds every change made before it.
class SettingsWrites {
public:
    // The number of a change; called while the settings lock is held.
    std::uint64_t number_change() { return ++m_changes; }

    // Runs `write` for change `number` under the file lock, unless a later
    // change has already been written; dropping an older record succeeds.
    // `write` is handed the text this program last put in the file (empty
    // before its first write), to keep up to date.
    template <class Write> Result<void> write_in_order(std::uint64_t number, Write&& write)
    {
        std::lock_guard lock(m_file);
        if (number <= m_written)
            return {};
        m_written = number;
        return write(m_written_text);
    }

    // Runs `write` under the file lock, outside the order of the changes.
    template <class Write> Result<void> write_now(Write&& write)
    {
        std::lock_guard lock(m_file);
        return write(m_written_text);
    }

    // Test seam: runs on the changing thread after a change of the settings
    // and before its record is written; empty in the program.
    std::function<void(Settings const&)> before_write;

private:
    std::atomic<std::uint64_t> m_changes = 0;
    std::mutex m_file;
    std::uint64_t m_written = 0; // the last change written, under m_file
    std::string m_written_text; // under m_file
};

// <data folder>/settings.json, creating the folder; none when it cannot be made.
std::optional<std::filesystem::path> settings_path(App& app);
Settings load_settings(App& app);
// Replaces the file with the record. A file whose content breaks the reading
// rules is first set aside (settings.json.unreadable-<UTC time>); one that
// cannot be read is left alone, and the error says so.
Result<void> write_settings(App& app, Settings const& settings);
// Locks the settings of Shared, copies them, unlocks.
Settings settings_snapshot(App& app);
// Applies `change` to the settings of Shared under their lock and writes the
// changed record to the file, in the order of the changes (SettingsWrites);
// returns the changed record. A failed write is dropped: the new values are in
// force for the run all the same.
Settings change_settings(App& app, std::function<void(Settings&)> const& change);

}
