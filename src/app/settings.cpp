#include "app/settings.hpp"

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "app/file_replace.hpp"
#include "core/json_record.hpp"

#include <array>
#include <fmt/format.h>
#include <fstream>
#include <iterator>

namespace oryn {

namespace {

// The record's JSON form, in the order of its keys.
constexpr json::Fields<Settings, 7> fields { {
    { "shortcut", &Settings::shortcut },
    { "mode", &Settings::mode },
    { "useSelection", &Settings::useSelection },
    { "sounds", &Settings::sounds },
    { "autostart", &Settings::autostart },
    { "email", &Settings::email },
    { "name", &Settings::name },
} };

Error invalid_type(json::Value const& value, std::string_view expected)
{
    return Error(fmt::format("invalid type: {}, expected {}", value.describe(), expected));
}

// Applies one value to the field with this index, with the type rules.
Result<void> set_field(Settings& settings, std::size_t index, json::Value const& value)
{
    if (!json::read_field(settings, fields[index], value))
        return std::unexpected(invalid_type(value, json::expected_type(fields[index])));
    return {};
}

}

Settings default_settings() { return Settings {}; }

Settings clone_settings(Settings const& settings) { return settings; }

int settings_field_index(std::string_view key) { return static_cast<int>(json::field_index(fields, key)); }

Result<Settings> read_settings(json::Value const& value)
{
    Settings settings = default_settings();
    if (value.is_object()) {
        std::array<bool, fields.size()> seen {};
        for (auto const& [key, member] : value.members) {
            std::size_t index = json::field_index(fields, key);
            if (index == fields.size())
                continue;
            if (seen[index])
                return fail(fmt::format("duplicate field `{}`", key));
            seen[index] = true;
            if (auto set = set_field(settings, index, member); !set)
                return std::unexpected(set.error());
        }
        return settings;
    }
    if (value.is_array()) {
        if (value.items.size() > fields.size())
            return fail(fmt::format("invalid length {}, expected fewer elements in array", value.items.size()));
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            if (auto set = set_field(settings, i, value.items[i]); !set)
                return std::unexpected(set.error());
        }
        return settings;
    }
    return std::unexpected(invalid_type(value, "struct Settings"));
}

Result<Settings> parse_settings(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed)
        return fail(parsed.error().message);
    return read_settings(*parsed);
}

void serialize_settings(Settings const& settings, json::Writer& writer)
{
    json::write_record(settings, fields, writer);
}

std::string settings_to_json(Settings const& settings)
{
    json::Writer writer(json::Writer::Style::Compact);
    serialize_settings(settings, writer);
    return writer.take();
}

std::string settings_file_text(Settings const& settings)
{
    json::Writer writer(json::Writer::Style::Pretty);
    serialize_settings(settings, writer);
    return writer.take();
}

std::optional<std::filesystem::path> settings_path(App& app) { return data_file_path(app, "settings.json"); }

Settings load_settings(App& app)
{
    auto path = settings_path(app);
    if (!path)
        return default_settings();
    std::ifstream file(*path, std::ios::binary);
    if (!file)
        return default_settings();
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return default_settings();
    auto settings = parse_settings(text);
    return settings ? *settings : default_settings();
}

Result<void> write_settings(App& app, Settings const& settings)
{
    auto path = settings_path(app);
    if (!path)
        return {};
    // Each writer replaces the whole file in one rename from its own copy, so
    // a save on the main thread and a sign-in on a worker at the same moment
    // leave one of the two records, and a crash mid-write leaves the old one.
    return replace_file(*path, settings_file_text(settings));
}

Settings settings_snapshot(App& app) { return app.shared.settings.copy(); }

}
