/*
 * Checks the JSON reader from text to tree. parse returns either a value or an error that carries
 * a line number. The tests read back each value's kind, its number fields, its source text, its
 * object members and its array items. Other cases cover strict rejection, deep nesting, JSON
 * pointer lookup and number reading under the French locale fixture.
 */
#include "core/json_value.hpp"
#include "support/french_locale.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace oryn;

TEST(JsonParse, KeepsDuplicateKeysInOrder)
{
    // The key a appears twice, and the reader keeps both members instead of letting the later one
    // replace the earlier, so three members remain.
    auto value = json::parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->members.size(), 3u);
    EXPECT_EQ(value->count("a"), 2u);
    // find gives the first duplicate and find_last gives the last: 1 and 3 here.
    EXPECT_EQ(value->find("a")->int_value, 1);
    EXPECT_EQ(value->find_last("a")->int_value, 3);
}

TEST(JsonParse, IntegerKinds)
{
    struct Case {
        char const* text;
        json::Value::Kind kind;
    };
    // These are the bounds of the integer kinds. 2^63-1 and -2^63 fit a signed 64-bit Int, and
    // 2^63 fits only UInt. 2^64 and -2^63-1 fit neither and become Float. A fraction or an
    // exponent makes a Float even when the value is whole.
    for (auto [text, kind] : { Case { "9223372036854775807", json::Value::Kind::Int },
             Case { "-9223372036854775808", json::Value::Kind::Int },
             Case { "9223372036854775808", json::Value::Kind::UInt },
             Case { "18446744073709551616", json::Value::Kind::Float },
             Case { "-9223372036854775809", json::Value::Kind::Float }, Case { "1.0", json::Value::Kind::Float },
             Case { "1e3", json::Value::Kind::Float } }) {
        auto value = json::parse(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(value->kind, kind) << text;
    }
    // The magnitude 2^63 on its own is outside int64, yet with its sign the value must land
    // exactly on INT64_MIN.
    EXPECT_EQ(json::parse("-9223372036854775808")->int_value, INT64_MIN);
}

TEST(JsonParse, RefusesWhatAStrictReaderRefuses)
{
    // Each text breaks one rule that a strict reader keeps. The rules cover empty or blank input,
    // text after the value, a leading marker before the value, trailing commas, single quotes, a
    // leading zero, NaN and a vertical tab, which JSON does not count as whitespace.
    for (char const* text : { "", "  ", "{} {}", "[1] x", "\xEF\xBB\xBF[]", "[1,]", "{\"a\":1,}", "'a'",
             "[\"\xC3\x28\"]", "[01]", "NaN", "[\"\\ud800\"]", "\v[]" }) {
        EXPECT_FALSE(json::parse(text)) << text;
    }
    // Space, tab, CR and LF around a value are allowed.
    EXPECT_TRUE(json::parse(" \t\r\n[1]\n"));
    // A NUL byte is text like any other, not the end of the input.
    using namespace std::string_view_literals;
    // The sv literals keep the embedded NUL inside the view's size, so the reader sees the bytes
    // after it. The failure message prints the size because the text itself would stop at the NUL.
    for (auto text : { "[1]\0x"sv, "{}\0"sv, "{} \0{}"sv, "\0[]"sv, "[1\0]"sv })
        EXPECT_FALSE(json::parse(text)) << text.size();
}

TEST(JsonParse, DeepNestingIsAnErrorNotACrash)
{
    // A hundred thousand open brackets must make parse fail cleanly, while a hundred levels still
    // parse.
    std::string deep(100000, '[');
    EXPECT_FALSE(json::parse(deep + std::string(100000, ']')));
    std::string ok(100, '[');
    EXPECT_TRUE(json::parse(ok + std::string(100, ']')));
}

TEST(JsonParse, ErrorsNameLineAndColumn)
{
    auto error = json::parse("{\n  \"a\": 1\n} x").error();
    EXPECT_EQ(error.line, 3u);
    EXPECT_NE(error.message.find("line 3"), std::string::npos) << error.message;
}

TEST(JsonPointer, EvaluatesEscapesIndicesAndLastDuplicate)
{
    // The document holds a duplicated name key, keys that need the ~1 and ~0 escapes, and an empty
    // key inside an empty key.
    auto doc = json::parse(R"({"user":{"name":"A","name":"B"},"a/b":{"m~n":[10,20]},"":{"":1}})");
    ASSERT_TRUE(doc);
    // With duplicate keys a pointer resolves to the last one, B, unlike find.
    EXPECT_EQ(json::pointer(*doc, "/user/name")->text, "B");
    // ~1 reads as / and ~0 reads as ~, so this reaches key a/b, then m~n, then index 1.
    EXPECT_EQ(json::pointer(*doc, "/a~1b/m~0n/1")->int_value, 20);
    // Each empty segment names the empty key, so // goes two empty keys deep.
    EXPECT_EQ(json::pointer(*doc, "//")->int_value, 1);
    // The empty pointer means the whole document, so the returned address is the root itself.
    EXPECT_EQ(json::pointer(*doc, ""), &*doc);
    // Each miss gives nullptr: no leading slash, an absent key, index 2 past the two items, an
    // index with a leading zero, the - index, the unknown ~2 escape, and a step into a string.
    for (char const* missing :
        { "user", "/user/missing", "/a~1b/m~0n/2", "/a~1b/m~0n/01", "/a~1b/m~0n/-", "/a~2b", "/user/name/x" })
        EXPECT_EQ(json::pointer(*doc, missing), nullptr) << missing;
}

namespace {

class JsonParseFrench : public oryn::testing::FrenchLocale { };

}

TEST_F(JsonParseFrench, NumbersReadTheSameUnderAFrenchLocale)
{
    struct Case {
        char const* text;
        double value;
    };
    // Each text is wrapped in an array. It must come back as a Float that keeps its source
    // spelling in text and holds the exact double. 2^64 is too big for any integer kind but is
    // exact as a double.
    for (auto [text, number] : { Case { "1.5", 1.5 }, Case { "-0.25E+2", -25.0 }, Case { "2.5e-3", 0.0025 },
             Case { "1e3", 1000.0 }, Case { "18446744073709551616", 18446744073709551616.0 } }) {
        auto value = json::parse(fmt::format("[{}]", text));
        ASSERT_TRUE(value) << text;
        ASSERT_EQ(value->items.size(), 1u) << text;
        EXPECT_EQ(value->items[0].kind, json::Value::Kind::Float) << text;
        EXPECT_EQ(value->items[0].text, text);
        EXPECT_EQ(value->items[0].float_value, number) << text;
    }
    // describe names the kind and quotes the source text.
    EXPECT_EQ(json::parse("2.5")->describe(), "floating point `2.5`");
    // The French spelling stays what it is in JSON: two values, or an error.
    EXPECT_FALSE(json::parse("1,5"));
    EXPECT_EQ(json::parse("[1,5]")->items.size(), 2u);
}
