/*
 * Tests sign-in and sign-out against fake HTTP and credential stores, with the data folder in a
 * temporary directory. A successful sign_in does three things: it updates the shared settings with
 * the trimmed email and the returned name, writes settings.json, and stores the returned token. A
 * failure leaves all three untouched. sign_out sends the stored token to the service, ignores the
 * outcome, then deletes the token and clears the account fields. It sends nothing when no readable
 * token exists.
 */
#include "service/sign_in.hpp"

#include "service/session_token.hpp"
#include "support/app_with_fakes.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace oryn;

namespace {

// Both the temporary folder and the data path are members, and the constructor points the app's
// data_dir inside that folder, so every test writes into its own folder.
struct SignIn : ::testing::Test, oryn::testing::AppWithFakes<> {
    oryn::testing::TempDir temp { "oryn-sign-in" };
    std::filesystem::path const dir = temp / "data";

    SignIn()
    {
        app.config.service_url = "https://svc.example";
        app.config.app_id = "app.test.id";
        app.config.data_dir = dir;
    }

    // Returns nullopt both when settings.json is absent and when it doesn't parse, so a test can't
    // tell these two cases apart.
    std::optional<Settings> settings_file()
    {
        auto text = oryn::testing::file_contents(dir / "settings.json");
        if (!text)
            return std::nullopt;
        auto settings = parse_settings(*text);
        return settings ? std::optional(*settings) : std::nullopt;
    }
};

TEST_F(SignIn, TrimsTheEmailWithUnicodeWhiteSpaceAndRecordsTheUser)
{
    http.reply(200, R"({"token":"tok","user":{"name":"Léa"}})");
    // Leading no-break and ideographic spaces and a trailing tab, paragraph separator and
    // next-line character are all trimmed. The email keeps its letter case. The password is sent
    // unchanged, with its spaces.
    auto result = sign_in(app, "\u00a0\u3000 Lea@Example.fr\t\u2029\u0085", " pass word ");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(http.requests().at(0).body, R"({"email":"Lea@Example.fr","password":" pass word "})");
    EXPECT_EQ(result->email, "Lea@Example.fr");
    EXPECT_EQ(result->name, "Léa");
    // The same Settings value must appear in memory, in the file, and in the returned result.
    EXPECT_EQ(app.shared.settings.copy(), *result);
    EXPECT_EQ(settings_file(), *result);
    EXPECT_EQ(read_token(app), "tok");
    // In the serialised form, email comes before name.
    EXPECT_NE(settings_to_json(*result).find("\"email\":\"Lea@Example.fr\",\"name\":\"Léa\""), std::string::npos);
}

// A reply with no "user" object gives the empty name rather than null. Fields that sign-in doesn't
// set, such as shortcut, survive.
TEST_F(SignIn, KeepsOtherSettingsAndANamelessReplyGivesTheEmptyName)
{
    app.shared.settings.lock()->shortcut = "Alt+D";
    http.reply(200, R"({"token":"tok"})");
    auto result = sign_in(app, "a@b.c", "pw");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->shortcut, "Alt+D");
    EXPECT_EQ(result->name, std::optional<std::string>(""));
}

// A 401 gives the fixed French message. The earlier email, name and token stay, and no settings
// file is created.
TEST_F(SignIn, AFailureChangesNothing)
{
    credentials.put("app.test.id", "session", encode_token("old"));
    {
        auto settings = app.shared.settings.lock();
        settings->email = "old@x.fr";
        settings->name = "Old";
    }
    Settings before = app.shared.settings.copy();
    http.reply(401, R"({"error":"bad"})");
    auto result = sign_in(app, "old@x.fr", "wrong");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "E-mail ou mot de passe incorrect.");
    EXPECT_EQ(app.shared.settings.copy(), before);
    EXPECT_EQ(settings_file(), std::nullopt);
    EXPECT_EQ(read_token(app), "old");
}

TEST_F(SignIn, AnUnwritableSettingsFileDoesNotUndoTheSignIn)
{
    // A folder where the file should be makes the write fail.
    std::filesystem::create_directories(dir / "settings.json");
    // This checks the premise first: the folder really makes a settings write fail.
    ASSERT_FALSE(write_settings(app, Settings {}));
    http.reply(200, R"({"token":"tok","user":{"name":"N"}})");
    auto result = sign_in(app, "a@b.c", "pw");
    // The failed file write doesn't fail the sign-in, and the shared settings still take the new
    // email.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->email, "a@b.c");
    EXPECT_EQ(app.shared.settings.copy().email, "a@b.c");
}

TEST_F(SignIn, SignOutTellsTheServiceThenForgetsEverything)
{
    credentials.put("app.test.id", "session", encode_token("tok"));
    {
        auto settings = app.shared.settings.lock();
        settings->email = "a@b.c";
        settings->name = "N";
        settings->sounds = false;
    }
    // The request times out, and the rest of the sign-out still happens.
    http.fail(platform::TransportFailure::Timeout);
    sign_out(app);
    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, "https://svc.example/api/auth/sign-out");
    // The token goes in the second header, in Bearer form.
    EXPECT_EQ(requests[0].headers.at(1).second, "Bearer tok");
    EXPECT_EQ(read_token(app), std::nullopt);
    auto settings = app.shared.settings.copy();
    EXPECT_EQ(settings.email, std::nullopt);
    EXPECT_EQ(settings.name, std::nullopt);
    // Only the account fields are cleared, so sounds keeps its false.
    EXPECT_FALSE(settings.sounds);
    EXPECT_EQ(settings_file(), settings);
}

// With no token, no request goes out, but the stale email is cleared and the entry is still
// deleted.
TEST_F(SignIn, SignOutWhileSignedOutSendsNothing)
{
    app.shared.settings.lock()->email = "stale@x.fr";
    sign_out(app);
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(app.shared.settings.copy().email, std::nullopt);
    EXPECT_EQ(credentials.calls().back(), "delete app.test.id/session");
}

TEST_F(SignIn, SignOutDeletesEvenWhenTheStoreRefusesToRead)
{
    // Three bytes are an odd length, so read_token gives nothing and no request goes out. The
    // entry is still removed.
    credentials.put("app.test.id", "session", std::string("odd", 3));
    sign_out(app);
    EXPECT_TRUE(http.requests().empty());
    EXPECT_EQ(credentials.get("app.test.id", "session"), std::nullopt);
}

}
