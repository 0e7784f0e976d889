/*
 * Tests the command dispatcher that pages call, using fakes for the network, clipboard, hot keys,
 * autostart and shell. Only exact command names are taken. A taken command either replies before
 * the dispatcher returns or is queued as one task that replies once run. The parameterised suites
 * check that only commands that reach the network are queued. Bad arguments get the shell's error,
 * which names the command and key, and no side effect happens. The save_settings tests follow the
 * order of steps: re-register the shortcut only if it changed, toggle autostart only on change,
 * store, then write the file. A refused shortcut puts the old shortcut back and stops before any
 * state changes.
 */
#include "app/settings.hpp"
#include "command_fixture.hpp"
#include "platform/hot_keys.hpp"
#include "platform/http.hpp"
#include "service/session_token.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace oryn::testing {
namespace {

// Builds the fake's record for registering a shortcut by parsing and reformatting it, so
// expectations use the same form as chord_text.
std::string registration(std::string const& shortcut)
{
    return "register " + platform::chord_text(platform::parse_chord(shortcut).value());
}

// The fixed start of the error for a bad argument. The reader's reason follows it.
std::string invalid_args_prefix(std::string const& command, std::string const& key)
{
    return "invalid args `" + key + "` for command `" + command + "`: ";
}

class InvokeHandler : public CommandFixture { };

// Matching is exact: a different case, spaces, a dash or an empty name is not taken. None of these
// replies or queues a task.
TEST_F(InvokeHandler, LeavesNamesThatAreNoCommandToTheShell)
{
    for (std::string name :
        { "App_state", "app_state ", " app_state", "appState", "APP_STATE", "", "sign-in", "quit" }) {
        auto call = invoke(name);
        EXPECT_FALSE(call.taken) << '"' << name << '"';
        EXPECT_EQ(call.reply->answers(), 0) << '"' << name << '"';
    }
    EXPECT_EQ(tasks.queued(), 0u);
}

struct NamedCall {
    char const* name;
    char const* args;
};

// Notes the thread of every request; each fails as a refused connection.
class ThreadNotingTransport final : public platform::HttpTransport {
public:
    // The mutex matters because queued commands call send from a worker thread.
    Result<platform::HttpResponse, platform::TransportError> send(platform::HttpRequest const&) override
    {
        std::lock_guard guard(m_mutex);
        m_threads.push_back(std::this_thread::get_id());
        return std::unexpected(platform::TransportError { platform::TransportFailure::Connect, "refused" });
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard guard(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
};

// Installs the thread-noting transport and an update URL, so the update commands have somewhere to
// send.
class EveryCommand : public CommandFixture, public ::testing::WithParamInterface<NamedCall> {
protected:
    EveryCommand()
    {
        app.platform.http = &transport;
        app.config.update_url = "https://updates.test/latest.json";
    }

    ThreadNotingTransport transport;
};

// A command that waits on the network is only queued on the runtime and
// replies from its task, so the main thread never waits for a server; any
// other has replied when the dispatcher returns. Signed in, every command
// that talks to the service does.
TEST_P(EveryCommand, RepliesAtOnceUnlessItWaitsOnTheNetwork)
{
    // A token is stored so that the service commands actually go out to the network.
    ASSERT_TRUE(store_token(app, "jeton-de-session").has_value());
    auto call = invoke(GetParam().name, GetParam().args);
    EXPECT_TRUE(call.taken);
    // Only the dispatch on this thread has happened so far, so any recorded request came from it.
    EXPECT_TRUE(transport.threads().empty()) << "a request went out on the main thread";
    int const answered_at_once = call.reply->answers();
    std::size_t const queued = tasks.queued();

    // The queued tasks run on another thread, as the runtime would run them.
    std::thread worker([&] { tasks.run_all(); });
    worker.join();
    // Whichever path the command took, it must have replied exactly once in total.
    EXPECT_EQ(call.reply->answers(), 1);
    bool const reached_the_network = !transport.threads().empty();
    if (reached_the_network) {
        EXPECT_EQ(answered_at_once, 0);
        EXPECT_EQ(queued, 1u);
    } else {
        EXPECT_EQ(answered_at_once, 1);
        EXPECT_EQ(queued, 0u);
    }
}

// Twelve commands, each given valid arguments. The command name doubles as the test name.
INSTANTIATE_TEST_SUITE_P(Table, EveryCommand,
    ::testing::Values(NamedCall { "sign_in", R"({"email":"a@b.fr","password":"pw"})" }, NamedCall { "sign_out", "{}" },
        NamedCall { "history", R"({"q":""})" }, NamedCall { "check_update", "{}" },
        NamedCall { "install_update", "{}" }, NamedCall { "app_state", "{}" },
        NamedCall { "copy_text", R"({"text":"x"})" }, NamedCall { "open_oryn", "{}" },
        NamedCall { "island_ready", "{}" }, NamedCall { "open_privacy", R"({"kind":"microphone"})" },
        NamedCall { "save_settings", R"({"next":{}})" }, NamedCall { "request_accessibility", "{}" }),
    [](auto const& info) { return std::string(info.param.name); });

// history is queued. Its reply, "[]" with the fake, appears only after the task runs.
TEST_F(InvokeHandler, HistoryRepliesFromItsTaskOnceTheTaskRuns)
{
    auto call = invoke("history", R"({"q":"bonjour"})");
    ASSERT_EQ(call.reply->answers(), 0);
    EXPECT_EQ(tasks.run_all(), 1u);
    EXPECT_EQ(call.reply->answers(), 1);
    EXPECT_EQ(call.reply->value(), "[]");
}

struct BadArguments {
    char const* label;
    char const* command;
    char const* args;
    char const* key;
};

class BadArgumentsCall : public CommandFixture, public ::testing::WithParamInterface<BadArguments> { };

// Tasks are run in case the command was queued, so the single reply is checked however it was
// dispatched.
TEST_P(BadArgumentsCall, FailsWithTheShellsErrorNamingCommandAndKey)
{
    auto const& param = GetParam();
    Settings before = app.shared.settings.copy();
    auto call = invoke(param.command, param.args);
    EXPECT_TRUE(call.taken);
    tasks.run_all();
    ASSERT_EQ(call.reply->answers(), 1);
    auto error = call.reply->error_text();
    ASSERT_TRUE(error.has_value());
    auto prefix = invalid_args_prefix(param.command, param.key);
    EXPECT_EQ(error->substr(0, prefix.size()), prefix) << *error;
    EXPECT_GT(error->size(), prefix.size()) << "the reason is missing";
    // The body never ran.
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_TRUE(hot_keys.calls.empty());
    EXPECT_EQ(app.shared.settings.copy(), before);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

// Cases include a wrong-case key, null for a text, a duplicated key, and an array of eight values,
// one more than the seven fields of Settings.
INSTANTIATE_TEST_SUITE_P(Table, BadArgumentsCall,
    ::testing::Values(BadArguments { "copy_text_missing", "copy_text", "{}", "text" },
        BadArguments { "copy_text_number", "copy_text", R"({"text":5})", "text" },
        BadArguments { "copy_text_null", "copy_text", R"({"text":null})", "text" },
        BadArguments { "copy_text_wrong_key", "copy_text", R"({"Text":"x"})", "text" },
        BadArguments { "open_privacy_missing", "open_privacy", "{}", "kind" },
        BadArguments { "open_privacy_bool", "open_privacy", R"({"kind":true})", "kind" },
        BadArguments { "history_missing", "history", "{}", "q" },
        BadArguments { "history_number", "history", R"({"q":3})", "q" },
        BadArguments { "sign_in_no_password", "sign_in", R"({"email":"a@b.fr"})", "password" },
        BadArguments { "sign_in_email_number", "sign_in", R"({"email":7,"password":"pw"})", "email" },
        BadArguments { "save_missing", "save_settings", "{}", "next" },
        BadArguments { "save_string", "save_settings", R"({"next":"Ctrl+Shift+Space"})", "next" },
        BadArguments { "save_wrong_type", "save_settings", R"({"next":{"sounds":"yes"}})", "next" },
        BadArguments { "save_null_shortcut", "save_settings", R"({"next":{"shortcut":null}})", "next" },
        BadArguments { "save_repeated_key", "save_settings", R"({"next":{"mode":"hold","mode":"toggle"}})", "next" },
        BadArguments {
            "save_eight_values", "save_settings", R"({"next":["a","hold",false,true,false,null,null,1]})", "next" }),
    [](auto const& info) { return std::string(info.param.label); });

// The reader's own reason passes through: a duplicate names the key "mode", and a wrong shape
// names "struct Settings".
TEST_F(InvokeHandler, SaveSettingsPassesOnTheReadersDescription)
{
    auto repeated = invoke("save_settings", R"({"next":{"mode":"hold","mode":"toggle"}})");
    EXPECT_NE(repeated.reply->error_text().value_or("").find("mode"), std::string::npos);
    auto shape = invoke("save_settings", R"({"next":42})");
    EXPECT_NE(shape.reply->error_text().value_or("").find("struct Settings"), std::string::npos);
}

TEST_F(InvokeHandler, CopyTextPlacesTheTextAndRepliesTrue)
{
    auto call = invoke("copy_text", R"({"text":"Déjà « vu » …"})");
    EXPECT_EQ(call.reply->value(), "true");
    EXPECT_EQ(clipboard.current(), "Déjà « vu » …");
}

// An empty text still replaces the clipboard's previous contents.
TEST_F(InvokeHandler, CopyTextOfNothingPlacesAnEmptyText)
{
    clipboard.set("avant");
    auto call = invoke("copy_text", R"({"text":""})");
    EXPECT_EQ(call.reply->value(), "true");
    EXPECT_EQ(clipboard.current(), "");
}

// A refusing clipboard and a missing clipboard both reply false rather than an error.
TEST_F(InvokeHandler, CopyTextRepliesFalseWhenTheClipboardRefuses)
{
    clipboard.fail_writes = true;
    auto call = invoke("copy_text", R"({"text":"x"})");
    EXPECT_EQ(call.reply->value(), "false");
    app.platform.clipboard = nullptr;
    EXPECT_EQ(invoke("copy_text", R"({"text":"x"})").reply->value(), "false");
}

// With the default placement there is no notch and the width is 0.0. open_privacy replies null for
// any kind, even an empty one.
TEST_F(InvokeHandler, FixedRepliesOfThisPlatform)
{
    EXPECT_EQ(invoke("island_ready").reply->value(), R"({"notch":false,"notchWidth":0.0})");
    EXPECT_EQ(invoke("request_accessibility").reply->value(), "true");
    EXPECT_EQ(invoke("open_privacy", R"({"kind":"accessibility"})").reply->value(), "null");
    EXPECT_EQ(invoke("open_privacy", R"({"kind":""})").reply->value(), "null");
}

TEST_F(InvokeHandler, IslandReadyRepliesTheStoredPlacement)
{
    app.shared.placement.replace(Placement { true, 212.5 });
    EXPECT_EQ(invoke("island_ready").reply->value(), R"({"notch":true,"notchWidth":212.5})");
}

TEST_F(InvokeHandler, OpenOrynOpensTheWebWindowAndRepliesNull)
{
    auto call = invoke("open_oryn");
    EXPECT_EQ(call.reply->value(), "null");
    ASSERT_EQ(shell.web_windows.size(), 1u);
    // The window's address is the service URL followed by "/accueil".
    EXPECT_EQ(shell.web_windows[0].url, "https://service.test:8443/accueil");
}

// A service URL that can't be used opens no window, and the reply is still null.
TEST_F(InvokeHandler, OpenOrynRepliesNullWhenNoWindowCanBeMade)
{
    app.config.service_url = "not an address";
    EXPECT_EQ(invoke("open_oryn").reply->value(), "null");
    EXPECT_TRUE(shell.web_windows.empty());
}

// save_settings

class SaveSettings : public CommandFixture {
protected:
    void store(Settings settings) { app.shared.settings.replace(std::move(settings)); }
    Settings stored() { return app.shared.settings.copy(); }
    // Wraps the given JSON as the "next" argument.
    Call save(std::string next_json) { return invoke("save_settings", R"({"next":)" + next_json + "}"); }
};

// With nothing changed, neither the hot keys nor autostart are touched, but the outdated file is
// still overwritten with the current settings.
TEST_F(SaveSettings, UnchangedSettingsRegisterNothingButRewriteTheFile)
{
    Settings current { .shortcut = "Ctrl+Alt+KeyK",
        .mode = "toggle",
        .useSelection = true,
        .sounds = false,
        .autostart = true,
        .email = "ana@exemple.fr",
        .name = "Ana" };
    store(current);
    std::filesystem::create_directories(app.config.data_dir);
    std::ofstream(settings_file()) << "{\"outdated\":true}";

    auto call = save(settings_to_json(current));

    EXPECT_EQ(call.reply->value(), settings_to_json(current));
    EXPECT_TRUE(hot_keys.calls.empty());
    EXPECT_TRUE(autostart.calls().empty());
    EXPECT_EQ(stored(), current);
    EXPECT_EQ(read_settings_file(), settings_file_text(current));
}

// email and name always come from the stored settings. When signed out they stay unset, whatever
// the page sends.
TEST_F(SaveSettings, KeepsTheAccountFieldsWhateverThePageSends)
{
    store(Settings { .email = "ana@exemple.fr", .name = "Ana" });
    auto call = save(R"({"mode":"toggle","email":"intrus@exemple.fr","name":"Intrus"})");

    Settings expected { .mode = "toggle", .email = "ana@exemple.fr", .name = "Ana" };
    EXPECT_EQ(call.reply->value(), settings_to_json(expected));
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(read_settings_file(), settings_file_text(expected));

    store(Settings {});
    auto signed_out = save(R"({"email":"intrus@exemple.fr"})");
    EXPECT_EQ(signed_out.reply->value(), settings_to_json(Settings {}));
}

// Missing fields take their defaults. The shortcut changed, so everything is unregistered and the
// default shortcut registered. autostart changed from true to false, so it is disabled.
TEST_F(SaveSettings, AnEmptyObjectStoresTheDefaultsAndAppliesThem)
{
    store(Settings { .shortcut = "Ctrl+Alt+KeyK",
        .mode = "toggle",
        .sounds = false,
        .autostart = true,
        .email = "ana@exemple.fr",
        .name = "Ana" });

    auto call = save("{}");

    Settings expected = default_settings();
    expected.email = "ana@exemple.fr";
    expected.name = "Ana";
    EXPECT_EQ(call.reply->value(), settings_to_json(expected));
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(hot_keys.calls, (std::vector<std::string> { "unregister_all", registration("Ctrl+Shift+Space") }));
    EXPECT_EQ(autostart.calls(), std::vector<std::string> { "disable" });
}

// The array fills shortcut, mode and useSelection in order, and the remaining fields keep their
// defaults.
TEST_F(SaveSettings, TheArrayFormTakesTheFieldsInOrder)
{
    auto call = save(R"(["Ctrl+Shift+Space","toggle",true])");
    EXPECT_EQ(call.reply->value(), settings_to_json(Settings { .mode = "toggle", .useSelection = true }));
}

// The new shortcut is tried and refused, then the old one is registered again. The refusal stops
// the save before autostart, the stored settings or the file, and app_state still shows the old
// shortcut.
TEST_F(SaveSettings, ARefusedShortcutPutsThePreviousOneBackAndChangesNothing)
{
    Settings current { .shortcut = "Ctrl+Shift+Space", .autostart = false, .email = "ana@exemple.fr" };
    store(current);
    hot_keys.refuse_with = "BadAccess (attempt to access private resource denied)";

    auto call = save(R"({"shortcut":"Ctrl+Alt+KeyK","autostart":true,"mode":"toggle"})");

    EXPECT_EQ(call.reply->error_text(),
        "Raccourci impossible (BadAccess (attempt to access private resource denied)). "
        "Choisis une autre combinaison.");
    EXPECT_EQ(hot_keys.calls,
        (std::vector<std::string> {
            "unregister_all", registration("Ctrl+Alt+KeyK"), "unregister_all", registration("Ctrl+Shift+Space") }));
    EXPECT_EQ(stored(), current);
    EXPECT_TRUE(autostart.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(settings_file()));

    auto state = json::parse(invoke("app_state").reply->value().value_or(""));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(json::pointer(*state, "/settings/shortcut")->text, "Ctrl+Shift+Space");
}

TEST_F(SaveSettings, ANewShortcutIsRegisteredAndStored)
{
    auto call = save(R"({"shortcut":"Ctrl+Alt+KeyK"})");
    EXPECT_EQ(call.reply->value(), settings_to_json(Settings { .shortcut = "Ctrl+Alt+KeyK" }));
    EXPECT_EQ(hot_keys.calls, (std::vector<std::string> { "unregister_all", registration("Ctrl+Alt+KeyK") }));
}

// The autostart failure is not reported, and the setting is stored as true anyway.
TEST_F(SaveSettings, AFailingStartAtLoginStillStoresTheChoice)
{
    autostart.refuse_with = "Read-only file system";

    auto first = save(R"({"autostart":true})");
    EXPECT_EQ(first.reply->value(), settings_to_json(Settings { .autostart = true }));
    EXPECT_TRUE(stored().autostart);
    EXPECT_EQ(autostart.calls(), std::vector<std::string> { "enable" });

    // The stored value counts, not the real registration: saving true again asks nothing.
    save(R"({"autostart":true,"mode":"toggle"})");
    EXPECT_EQ(autostart.calls(), std::vector<std::string> { "enable" });

    autostart.refuse_with.reset();
    save(R"({"autostart":false})");
    // Turning autostart off changes the stored value, so disable is called, and with the refusal
    // cleared it succeeds.
    EXPECT_EQ(autostart.calls(), (std::vector<std::string> { "enable", "disable" }));
    EXPECT_FALSE(autostart.enabled);
}

// The mode is stored as given, without trimming or a change of case.
TEST_F(SaveSettings, AnyModeTextIsStoredUnchanged)
{
    auto call = save(R"({"mode":"Toggle "})");
    EXPECT_EQ(stored().mode, "Toggle ");
    EXPECT_EQ(call.reply->value(), settings_to_json(Settings { .mode = "Toggle " }));
}

TEST_F(SaveSettings, AnUnwritableFileIsIgnored)
{
    std::filesystem::create_directories(settings_file()); // a folder where the file should be
    auto call = save(R"({"sounds":false})");
    EXPECT_EQ(call.reply->value(), settings_to_json(Settings { .sounds = false }));
    // The write failure is ignored: the reply and the stored settings both carry the change.
    EXPECT_FALSE(stored().sounds);
}

}
}
