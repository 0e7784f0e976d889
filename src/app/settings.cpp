#include "app/settings.hpp"

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "app/file_replace.hpp"

#include <array>
#include <fmt/format.h>
#include <fstream>
#include <iterator>

namespace oryn {

namespace {

constexpr std::array<std::string_view, 7> field_names
    = { "shortcut", "mode", "useSelection", "sounds", "autostart", "email", "name" };

Error invalid_type(json::Value const& value, std::string_view expected)
{
    return Error(fmt::format("invalid type: {}, expected {}", value.describe(), expected));
}

// Applies one value to the field with this index, with the type rules.
Result<void> set_field(Settings& settings, int index, json::Value const& value)
{
    auto text = [&](std::string& field) -> Result<void> {
        if (!value.is_string())
            return std::unexpected(invalid_type(value, "a string"));
        field = value.text;
        return {};
    };
    auto flag = [&](bool& field) -> Result<void> {
        if (!value.is_bool())
            return std::unexpected(invalid_type(value, "a boolean"));
        field = value.boolean;
        return {};
    };
    auto optional_text = [&](std::optional<std::string>& field) -> Result<void> {
        if (value.is_null()) {
            field.reset();
            return {};
        }
        if (!value.is_string())
            return std::unexpected(invalid_type(value, "a string"));
        field = value.text;
        return {};
    };
    switch (index) {
    case 0:
        return text(settings.shortcut);
    case 1:
        return text(settings.mode);
    case 2:
        return flag(settings.useSelection);
    case 3:
        return flag(settings.sounds);
    case 4:
        return flag(settings.autostart);
    case 5:
        return optional_text(settings.email);
    case 6:
        return optional_text(settings.name);
    default:
        return {};
    }
}

}

Settings default_settings() { return Settings {}; }

Settings clone_settings(Settings const& settings) { return settings; }

int settings_field_index(std::string_view key)
{
    for (std::size_t i = 0; i < field_names.size(); ++i) {
        if (field_names[i] == key)
            return static_cast<int>(i);
    }
    return 7;
}

Result<Settings> read_settings(json::Value const& value)
{
    Settings settings = default_settings();
    if (value.is_object()) {
        std::array<bool, 7> seen {};
        for (auto const& [key, member] : value.members) {
            int index = settings_field_index(key);
            if (index == 7)
                continue;
            if (seen[static_cast<std::size_t>(index)])
                return fail(fmt::format("duplicate field `{}`", key));
            seen[static_cast<std::size_t>(index)] = true;
            if (auto set = set_field(settings, index, member); !set)
                return std::unexpected(set.error());
        }
        return settings;
    }
    if (value.is_array()) {
        if (value.items.size() > field_names.size())
            return fail(fmt::format("invalid length {}, expected fewer elements in array", value.items.size()));
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            if (auto set = set_field(settings, static_cast<int>(i), value.items[i]); !set)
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
    writer.begin_object();
    writer.key("shortcut").string(settings.shortcut);
    writer.key("mode").string(settings.mode);
    writer.key("useSelection").boolean(settings.useSelection);
    writer.key("sounds").boolean(settings.sounds);
    writer.key("autostart").boolean(settings.autostart);
    writer.key("email").optional_string(settings.email);
    writer.key("name").optional_string(settings.name);
    writer.end_object();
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
