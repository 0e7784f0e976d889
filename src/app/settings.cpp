#include "app/settings.hpp"

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "app/file_replace.hpp"
#include "app/set_aside.hpp"
#include "core/json_record.hpp"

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

// The array form may stop early, the fields after it keeping their defaults;
// a field's key given twice is refused where it is met, so the pages are told
// of the first fault in the text.
constexpr json::RecordRules rules { json::RepeatedKeys::RefusedForFields, json::ArrayForm::Prefix };

}

Settings default_settings() { return Settings {}; }

Settings clone_settings(Settings const& settings) { return settings; }

Result<Settings> read_settings(json::Value const& value)
{
    auto settings = json::read_record(value, fields, rules);
    if (!settings)
        return std::unexpected(json::describe(settings.error(), "struct Settings", json::FieldInMessage::Unnamed));
    return std::move(*settings);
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

namespace {

// The whole file is replaced in one rename, so a reader or a crash sees the
// old record or the new one, never a mix. Content that breaks the reading
// rules (and so gave the defaults) is first kept beside the file; content that
// cannot be read cannot be kept, and is then not replaced. Callers hold the
// file lock, so no other writer comes between the check and the rename.
// `written` is the text this program last put in the file, which needs no
// second reading.
Result<void> replace_settings_file(std::filesystem::path const& path, Settings const& settings, std::string& written)
{
    auto current = read_data_file(path);
    if (current) {
        bool sound = current->empty() || *current == written || parse_settings(*current).has_value();
        if (!sound && !set_aside(path, *current))
            return fail(fmt::format("{} breaks the reading rules and could not be set aside", path.string()));
    } else if (current.error() == ReadFailure::Unreadable) {
        return fail(fmt::format("{} cannot be read, so it is left as it is", path.string()));
    }
    std::string text = settings_file_text(settings);
    auto replaced = replace_file(path, text);
    if (replaced)
        written = std::move(text);
    return replaced;
}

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
    return app.shared.settings_writes.write_now(
        [&](std::string& written) { return replace_settings_file(*path, settings, written); });
}

Settings settings_snapshot(App& app) { return app.shared.settings.copy(); }

Settings change_settings(App& app, std::function<void(Settings&)> const& change)
{
    auto& writes = app.shared.settings_writes;
    Settings copy;
    std::uint64_t number = 0;
    {
        auto settings = app.shared.settings.lock();
        change(*settings);
        copy = clone_settings(*settings);
        number = writes.number_change();
    }
    if (writes.before_write)
        writes.before_write(copy);
    if (auto path = settings_path(app))
        (void)writes.write_in_order(
            number, [&](std::string& written) { return replace_settings_file(*path, copy, written); });
    return copy;
}

}
