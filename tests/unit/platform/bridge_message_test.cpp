/*
 * Checks parsing of messages from the page and building of the replies sent back.
 * parse_bridge_call reads an object with id, cmd and args, and keeps the id as its own JSON text
 * so that it can be echoed back as written. A refusal carries that id when the object could be
 * read, so an error reply can still reach the call it answers. bridge_ok_reply and
 * bridge_error_reply wrap a value or a message in an id/ok envelope. A French locale fixture
 * checks that a fractional id keeps its JSON form.
 */
#include "core/json_value.hpp"
#include "platform/bridge_message.hpp"
#include "support/french_locale.hpp"

#include <gtest/gtest.h>

namespace oryn::platform {
namespace {

// args is a JSON object, and non-ASCII text inside it is kept.
TEST(BridgeCall, ReadsIdCommandAndArguments)
{
    auto call = parse_bridge_call(R"({"id":12,"cmd":"sign_in","args":{"email":"é@x","password":"p"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id_json, "12");
    EXPECT_EQ(call->command, "sign_in");
    ASSERT_TRUE(call->args.is_object());
    ASSERT_NE(call->args.find("email"), nullptr);
    EXPECT_EQ(call->args.find("email")->text, "é@x");
}

// A missing or null args both become an empty object, so commands can look up members without a
// separate check.
TEST(BridgeCall, MissingOrNullArgumentsAreAnEmptyObject)
{
    for (auto const* text : { R"({"id":1,"cmd":"app_state"})", R"({"id":1,"cmd":"app_state","args":null})" }) {
        auto call = parse_bridge_call(text);
        ASSERT_TRUE(call) << text;
        EXPECT_TRUE(call->args.is_object()) << text;
        EXPECT_TRUE(call->args.members.empty()) << text;
    }
}

// The id keeps its source text, so values past the 64-bit signed range, negatives, exponents and
// escaped strings come back unchanged; an array or a missing id becomes null, and with a repeated
// key the last value wins.
TEST(BridgeCall, IdIsEchoedAsWritten)
{
    struct Case {
        char const* text;
        char const* id_json;
    };
    Case const cases[] {
        { R"({"id":18446744073709551615,"cmd":"c"})", "18446744073709551615" },
        { R"({"id":-3,"cmd":"c"})", "-3" },
        { R"({"id":1.5e3,"cmd":"c"})", "1.5e3" },
        { R"({"id":"a\"b","cmd":"c"})", R"("a\"b")" },
        { R"({"id":[1],"cmd":"c"})", "null" },
        { R"({"cmd":"c"})", "null" },
        { R"({"id":1,"id":2,"cmd":"c"})", "2" },
    };
    for (auto const& c : cases) {
        auto call = parse_bridge_call(c.text);
        ASSERT_TRUE(call) << c.text;
        EXPECT_EQ(call->id_json, c.id_json) << c.text;
    }
}

TEST(BridgeCall, RefusalsKeepTheIdWhenThereIsOne)
{
    struct Case {
        char const* text;
        char const* id_json;
        char const* reason;
    };
    Case const cases[] {
        { "[1,2]", "null", "invalid message: expected an object" },
        { R"({"id":4})", "4", "invalid message: missing command name" },
        { R"({"id":5,"cmd":7})", "5", "invalid message: missing command name" },
        { R"({"id":6,"cmd":"c","args":[1]})", "6", "invalid message: arguments must be an object" },
        { R"({"id":7,"cmd":"c","args":"x"})", "7", "invalid message: arguments must be an object" },
    };
    for (auto const& c : cases) {
        auto call = parse_bridge_call(c.text);
        ASSERT_FALSE(call) << c.text;
        EXPECT_EQ(call.error().id_json, c.id_json) << c.text;
        EXPECT_EQ(call.error().reason, c.reason) << c.text;
    }
    // Trailing text after the object fails the JSON parse as a whole, so no id is known and the
    // reply id is null.
    auto broken = parse_bridge_call(R"({"id":1,"cmd":"c"} x)");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().id_json, "null");
    EXPECT_TRUE(broken.error().reason.starts_with("invalid message: ")) << broken.error().reason;
}

// The ok reply inserts the id and value JSON as given; the error reply escapes the message as a
// JSON string, checked by parsing it back.
TEST(BridgeReply, EnvelopesAreJsonThePageCanRead)
{
    EXPECT_EQ(bridge_ok_reply("3", R"({"a":[1,null]})"), R"({"id":3,"ok":true,"value":{"a":[1,null]}})");
    EXPECT_EQ(bridge_ok_reply("\"x\"", "null"), R"({"id":"x","ok":true,"value":null})");
    auto const error = bridge_error_reply("9", "Mot de passe « faux »\n\"ici\"");
    EXPECT_EQ(error, R"({"id":9,"ok":false,"error":"Mot de passe « faux »\n\"ici\""})");
    auto parsed = json::parse(error);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->find("error")->text, "Mot de passe « faux »\n\"ici\"");
}

class BridgeFrench : public oryn::testing::FrenchLocale { };

// Under a locale whose decimal separator is a comma, the id still reads 1.5 and the reply parses
// back to 1.5.
TEST_F(BridgeFrench, FloatIdsAreEchoedAsJsonUnderAFrenchLocale)
{
    auto call = parse_bridge_call(R"({"id":1.5,"cmd":"c"})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id_json, "1.5");
    auto reply = json::parse(bridge_ok_reply(call->id_json, "null"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->find("id")->float_value, 1.5);
}

}
}
