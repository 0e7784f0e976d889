#include "ui/invoke_handler.hpp"

#include "app/app.hpp"
#include "app/settings.hpp"
#include "core/json_writer.hpp"
#include "core/main_thread.hpp"
#include "dictation/island_events.hpp"
#include "dictation/trigger_keys.hpp"
#include "platform/autostart.hpp"
#include "platform/clipboard.hpp"
#include "platform/shell.hpp"
#include "service/history_query.hpp"
#include "service/sign_in.hpp"
#include "ui/app_snapshot.hpp"
#include "ui/web_window.hpp"
#include "update/update_commands.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <fmt/format.h>
#include <string_view>

namespace oryn {

namespace {

using platform::CommandCall;

constexpr char const* json_null = "null";

// The arguments object is read as a map, so a repeated key counts with its
// last value.
json::Value const* argument(CommandCall const& call, std::string_view key)
{
    return call.args.is_object() ? call.args.find_last(key) : nullptr;
}

std::string missing_key(CommandCall const& call, std::string_view key)
{
    return platform::invalid_argument_error(
        call.name, std::string(key), fmt::format("command {} missing required key {}", call.name, key));
}

Result<std::string> string_argument(CommandCall const& call, std::string_view key)
{
    auto const* value = argument(call, key);
    if (!value)
        return fail(missing_key(call, key));
    if (!value->is_string())
        return fail(platform::invalid_argument_error(
            call.name, std::string(key), fmt::format("invalid type: {}, expected a string", value->describe())));
    return value->text;
}

Result<Settings> settings_argument(CommandCall const& call, std::string_view key)
{
    auto const* value = argument(call, key);
    if (!value)
        return fail(missing_key(call, key));
    auto settings = read_settings(*value);
    if (!settings)
        return fail(platform::invalid_argument_error(call.name, std::string(key), settings.error().message));
    return settings;
}

void reply_result(CommandCall const& call, Result<std::string> result)
{
    if (result)
        call.reply->ok(std::move(*result));
    else
        call.reply->error(std::move(result.error().message));
}

// Runs an asynchronous command's body on a worker. Nothing keeps the task:
// no caller waits for it and nothing cancels it.
using CommandBody = Result<std::string> (*)(App&, CommandCall const&);

void spawn_command(App& app, CommandCall call, CommandBody body)
{
    auto task = [&app, call = std::move(call), body] {
        try {
            reply_result(call, body(app, call));
        } catch (std::exception const& error) {
            call.reply->error(error.what());
        } catch (...) {
            call.reply->error("unexpected failure");
        }
    };
    if (app.tasks)
        app.tasks->spawn(std::move(task));
    else
        task();
}

Result<std::string> run_sign_in(App& app, CommandCall const& call)
{
    auto email = string_argument(call, "email");
    if (!email)
        return std::unexpected(email.error());
    auto password = string_argument(call, "password");
    if (!password)
        return std::unexpected(password.error());
    auto settings = sign_in(app, *email, *password);
    if (!settings)
        return std::unexpected(settings.error());
    return settings_to_json(*settings);
}

Result<std::string> run_sign_out(App& app, CommandCall const&)
{
    sign_out(app);
    return json_null;
}

Result<std::string> run_history(App& app, CommandCall const& call)
{
    auto q = string_argument(call, "q");
    if (!q)
        return std::unexpected(q.error());
    return history_command(app, *q);
}

// The update commands' view of the running program.
update::UpdateSource update_source(App const& app)
{
    return { .endpoint = app.config.update_url,
        .public_key = app.config.update_pubkey,
        .current_version = app.config.version,
        .http = app.platform.http,
        .opener = app.platform.opener,
        .shell = app.platform.shell };
}

Result<std::string> run_check_update(App& app, CommandCall const&)
{
    auto version = check_update(update_source(app));
    if (!version)
        return std::unexpected(version.error());
    return *version ? json::quote(**version) : std::string(json_null);
}

Result<std::string> run_install_update(App& app, CommandCall const&)
{
    // Once the package has been handed over the process ends and no reply goes out.
    auto installed = install_update(update_source(app));
    if (!installed)
        return std::unexpected(installed.error());
    return json_null;
}

Result<std::string> app_state(App& app, CommandCall const&) { return serialize_app_snapshot(app_snapshot(app)); }

Result<std::string> copy_text(App& app, CommandCall const& call)
{
    auto text = string_argument(call, "text");
    if (!text)
        return std::unexpected(text.error());
    bool placed = app.platform.clipboard && app.platform.clipboard->write_text(*text).has_value();
    return placed ? "true" : "false";
}

Result<std::string> island_ready(App& app, CommandCall const&)
{
    return serialize_placement(app.shared.placement.copy());
}

Result<std::string> open_oryn(App& app, CommandCall const&)
{
    show_web_window(app);
    return json_null;
}

Result<std::string> open_privacy(App&, CommandCall const& call)
{
    // Nothing to open on this platform; the argument is still required.
    auto kind = string_argument(call, "kind");
    if (!kind)
        return std::unexpected(kind.error());
    return json_null;
}

Result<std::string> save_settings(App& app, CommandCall const& call)
{
    auto next = settings_argument(call, "next");
    if (!next)
        return std::unexpected(next.error());
    auto current = settings_snapshot(app);

    if (next->shortcut != current.shortcut) {
        auto registered = register_shortcut(app, next->shortcut);
        if (!registered) {
            // Put the previous trigger back; nothing else changes.
            (void)register_shortcut(app, current.shortcut);
            return std::unexpected(registered.error());
        }
    }

    if (next->autostart != current.autostart && app.platform.autostart) {
        // The choice is stored as asked even when the system refuses it.
        (void)(next->autostart ? app.platform.autostart->enable() : app.platform.autostart->disable());
    }

    // The account fields belong to sign-in and sign-out, never to the page.
    // They are taken from the record being replaced, under the same lock, so
    // that a sign-in or sign-out finishing meanwhile is not undone.
    Settings stored = change_settings(app, [&](Settings& settings) {
        next->email = settings.email;
        next->name = settings.name;
        settings = clone_settings(*next);
    });
    return settings_to_json(stored);
}

Result<std::string> request_accessibility(App&, CommandCall const&) { return std::string("true"); }

enum class Runs { Sync, Async };

// The commands. Synchronous ones reply on the main thread before the
// dispatcher returns; asynchronous ones reply from a task of their own.
struct Command {
    std::string_view name;
    Runs runs;
    CommandBody body;
};

constexpr std::array<Command, 12> commands { {
    { "sign_in", Runs::Async, run_sign_in },
    { "sign_out", Runs::Async, run_sign_out },
    { "history", Runs::Async, run_history },
    { "check_update", Runs::Async, run_check_update },
    { "install_update", Runs::Async, run_install_update },
    { "app_state", Runs::Sync, app_state },
    { "copy_text", Runs::Sync, copy_text },
    { "open_oryn", Runs::Sync, open_oryn },
    { "island_ready", Runs::Sync, island_ready },
    { "open_privacy", Runs::Sync, open_privacy },
    { "save_settings", Runs::Sync, save_settings },
    { "request_accessibility", Runs::Sync, request_accessibility },
} };

// Names are compared exactly: case and blanks count.
Command const* find_command(std::string_view name)
{
    auto found = std::find_if(commands.begin(), commands.end(), [&](auto const& c) { return c.name == name; });
    return found == commands.end() ? nullptr : &*found;
}

}

bool invoke_handler(App& app, platform::CommandCall call)
{
    check_main_thread(app.platform.shell, "invoke_handler");
    auto const* command = find_command(call.name);
    if (!command)
        return false;
    if (command->runs == Runs::Async)
        spawn_command(app, std::move(call), command->body);
    else
        reply_result(call, command->body(app, call));
    return true;
}

}
