/*
 * Tests the app_state command through the command fixture. It replies with one JSON object
 * combining the shared settings, the placement's notch, the pending tab, whether a token can be
 * read, and fixed configuration values. The pending tab is consumed by the call that reports it.
 */
#include "command_fixture.hpp"
#include "service/session_token.hpp"
#include "ui/app_snapshot.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oryn::testing {
namespace {

class AppState : public CommandFixture {
protected:
    // Parses the reply. If parsing fails, the failure is recorded and an empty Value is returned,
    // so the pointer lookups that follow still have something to search.
    json::Value state()
    {
        auto call = invoke("app_state");
        auto parsed = json::parse(call.reply->value().value_or(""));
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(json::Value {});
    }
};

// The reply holds the application's state as it is: the settings, the
// placement's notch, the pending tab and the stored session, with the
// configuration's server and version, as one compact object in key order
// with absent values as null.
TEST_F(AppState, RepliesWithTheApplicationsStateAsOneCompactObject)
{
    app.shared.settings.replace(Settings { .shortcut = "Solo:ControlRight", .email = "ana@exemple.fr" });
    app.shared.placement.replace(Placement { true, 180.0 });
    app.shared.pending_tab.replace(std::string("settings"));
    ASSERT_TRUE(store_token(app, "jeton-de-session").has_value());
    // Only shortcut and email are set here. mode "hold", sounds true and name null are the values
    // of a default Settings. The server and version come from the fixture's configuration.
    EXPECT_EQ(invoke("app_state").reply->value(),
        R"({"signedIn":true,"settings":{"shortcut":"Solo:ControlRight","mode":"hold","useSelection":false,)"
        R"("sounds":true,"autostart":false,"email":"ana@exemple.fr","name":null},)"
        R"("server":"https://service.test:8443","canType":true,"notch":true,"version":"1.0.4",)"
        R"("platform":"linux","tab":"settings","misplaced":false})");
}

// The first call reports the tab and clears it. The second call gets null. A new tab is reported
// again.
TEST_F(AppState, ReportsAPendingTabToExactlyOneCall)
{
    app.shared.pending_tab.replace(std::string("history"));
    EXPECT_EQ(json::pointer(state(), "/tab")->text, "history");
    EXPECT_TRUE(json::pointer(state(), "/tab")->is_null());
    EXPECT_FALSE(app.shared.pending_tab.copy().has_value());

    app.shared.pending_tab.replace(std::string("settings"));
    EXPECT_EQ(json::pointer(state(), "/tab")->text, "settings");
}

// signedIn follows read_token, so a read error reports false even though a token is stored.
TEST_F(AppState, IsSignedInExactlyWhenATokenIsStored)
{
    EXPECT_FALSE(json::pointer(state(), "/signedIn")->boolean);

    ASSERT_TRUE(store_token(app, "jeton-de-session").has_value());
    auto value = state();
    EXPECT_TRUE(json::pointer(value, "/signedIn")->boolean);
    // The token's text never appears in the reply.
    EXPECT_EQ(invoke("app_state").reply->value()->find("jeton-de-session"), std::string::npos);

    credentials.read_error = platform::CredentialError { platform::CredentialError::Kind::NoStorageAccess, "locked" };
    EXPECT_FALSE(json::pointer(state(), "/signedIn")->boolean);
}

// notch is the placement's first field.
TEST_F(AppState, ReadsTheNotchFromThePlacement)
{
    app.shared.placement.replace(Placement { true, 180.0 });
    EXPECT_TRUE(json::pointer(state(), "/notch")->boolean);
}

}
}
