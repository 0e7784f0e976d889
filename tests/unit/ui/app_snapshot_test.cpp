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
    json::Value state()
    {
        auto call = invoke("app_state");
        auto parsed = json::parse(call.reply->value().value_or(""));
        EXPECT_TRUE(parsed.has_value());
        return parsed.value_or(json::Value {});
    }
};

TEST_F(AppState, HasItsKeysInOrderWithThisPlatformsValues)
{
    app.shared.settings.replace(Settings { .shortcut = "Solo:ControlRight", .email = "ana@exemple.fr" });
    auto value = state();

    std::vector<std::string> keys;
    for (auto const& [key, member] : value.members)
        keys.push_back(key);
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "signedIn", "settings", "server", "canType", "notch", "version", "platform", "tab", "misplaced" }));

    EXPECT_TRUE(json::pointer(value, "/signedIn")->is_bool());
    EXPECT_EQ(json::pointer(value, "/server")->text, "https://service.test:8443");
    EXPECT_TRUE(json::pointer(value, "/canType")->boolean);
    EXPECT_FALSE(json::pointer(value, "/notch")->boolean);
    EXPECT_EQ(json::pointer(value, "/version")->text, "1.0.4");
    EXPECT_EQ(json::pointer(value, "/platform")->text, "linux");
    EXPECT_TRUE(json::pointer(value, "/tab")->is_null());
    EXPECT_TRUE(json::pointer(value, "/misplaced")->is_bool());
    EXPECT_FALSE(json::pointer(value, "/misplaced")->boolean);
    EXPECT_EQ(json::pointer(value, "/settings/shortcut")->text, "Solo:ControlRight");
    EXPECT_EQ(json::pointer(value, "/settings/email")->text, "ana@exemple.fr");
    EXPECT_TRUE(json::pointer(value, "/settings/name")->is_null());
}

TEST_F(AppState, ReportsAPendingTabToExactlyOneCall)
{
    app.shared.pending_tab.replace(std::string("history"));
    EXPECT_EQ(json::pointer(state(), "/tab")->text, "history");
    EXPECT_TRUE(json::pointer(state(), "/tab")->is_null());
    EXPECT_FALSE(app.shared.pending_tab.copy().has_value());

    app.shared.pending_tab.replace(std::string("settings"));
    EXPECT_EQ(json::pointer(state(), "/tab")->text, "settings");
}

TEST_F(AppState, IsSignedInExactlyWhenATokenIsStored)
{
    EXPECT_FALSE(json::pointer(state(), "/signedIn")->boolean);

    ASSERT_TRUE(store_token(app, "jeton-de-session").has_value());
    auto value = state();
    EXPECT_TRUE(json::pointer(value, "/signedIn")->boolean);
    EXPECT_EQ(invoke("app_state").reply->value()->find("jeton-de-session"), std::string::npos);

    credentials.read_error = platform::CredentialError { platform::CredentialError::Kind::NoStorageAccess, "locked" };
    EXPECT_FALSE(json::pointer(state(), "/signedIn")->boolean);
}

TEST_F(AppState, ReadsTheNotchFromThePlacement)
{
    app.shared.placement.replace(Placement { true, 180.0 });
    EXPECT_TRUE(json::pointer(state(), "/notch")->boolean);
}

TEST(AppSnapshotJson, IsCompactAndWritesAbsentValuesAsNull)
{
    AppSnapshot snapshot {
        .signedIn = true, .settings = Settings {}, .server = "https://s", .version = "2.3.4", .tab = std::nullopt
    };
    EXPECT_EQ(serialize_app_snapshot(snapshot),
        R"({"signedIn":true,"settings":{"shortcut":"Ctrl+Shift+Space","mode":"hold","useSelection":false,)"
        R"("sounds":true,"autostart":false,"email":null,"name":null},"server":"https://s","canType":true,)"
        R"("notch":false,"version":"2.3.4","platform":"linux","tab":null,"misplaced":false})");
    snapshot.tab = "settings";
    EXPECT_NE(serialize_app_snapshot(snapshot).find(R"("tab":"settings")"), std::string::npos);
}

}
}
