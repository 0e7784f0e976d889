/*
 * Checks the JSON writer's output text: quote for strings, number_text for doubles and floats, and
 * a chainable Writer. The Writer's begin, key and value calls build compact or pretty text, which
 * is read back through text. A French locale fixture checks that numbers keep their point.
 */
#include "core/json_writer.hpp"
#include "support/french_locale.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace oryn;

TEST(JsonWriter, EscapesMinimally)
{
    // Only the quote, the backslash and control bytes are escaped, and / is left as it is.
    EXPECT_EQ(json::quote("a\"b\\c/d"), R"("a\"b\\c/d")");
    EXPECT_EQ(json::quote("ligne\nété\t\r\b\f"), R"("ligne\nété\t\r\b\f")");
    EXPECT_EQ(json::quote(std::string("\x00\x1f\x7f", 3)), "\"\\u0000\\u001f\x7f\"");
    // Non-ASCII text, U+2028 included, is written as its UTF-8 bytes.
    EXPECT_EQ(json::quote("€ 𝄞 \u2028"), "\"€ 𝄞 \u2028\"");
}

TEST(JsonWriter, NumbersAlwaysReadAsNumbersWithAPoint)
{
    // Whole values keep a .0 so that a reader sees a float. A float is printed at float precision,
    // so 0.6f gives 0.6 instead of its longer double expansion.
    EXPECT_EQ(json::number_text(0.0), "0.0");
    EXPECT_EQ(json::number_text(0.6f), "0.6");
    EXPECT_EQ(json::number_text(1.0f), "1.0");
    EXPECT_EQ(json::number_text(0.1), "0.1");
    EXPECT_EQ(json::number_text(-2.5), "-2.5");
    // JSON has no NaN, so NaN is written as null.
    EXPECT_EQ(json::number_text(NAN), "null");
}

TEST(JsonWriter, CompactAndPrettyNesting)
{
    json::Writer compact;
    compact.begin_object()
        .key("a")
        .begin_array()
        .integer(1)
        .string("x")
        .end_array()
        .key("b")
        .null()
        .key("c")
        .begin_object()
        .end_object()
        .end_object();
    EXPECT_EQ(compact.text(), R"({"a":[1,"x"],"b":null,"c":{}})");

    // Pretty style puts each member on its own line, indented by two spaces, with a space after
    // the colon.
    json::Writer pretty(json::Writer::Style::Pretty);
    pretty.begin_object().key("a").boolean(true).key("b").integer(-3).end_object();
    EXPECT_EQ(pretty.text(), "{\n  \"a\": true,\n  \"b\": -3\n}");

    json::Writer list;
    list.begin_array().end_array();
    EXPECT_EQ(list.text(), "[]");
}

namespace {

class JsonWriterFrench : public oryn::testing::FrenchLocale { };

}

TEST_F(JsonWriterFrench, NumbersKeepTheirPointUnderAFrenchLocale)
{
    EXPECT_EQ(json::number_text(-2.5), "-2.5");
    EXPECT_EQ(json::number_text(0.6f), "0.6");
    json::Writer writer;
    writer.begin_array().number(0.5).integer(-1234567).number(1e-7).end_array();
    // Small values switch to exponent form, giving 1e-07, and integer() writes no point.
    EXPECT_EQ(writer.text(), "[0.5,-1234567,1e-07]");
}
