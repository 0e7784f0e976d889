/*
 * Checks the text helpers: lossy and strict UTF-8 and UTF-16 conversion, trimming and blank tests
 * by the Unicode White_Space property, full lowercase mapping, and base64 in both the URL-safe
 * unpadded form and the standard padded form.
 */
#include "core/base64url.hpp"
#include "core/unicode.hpp"

#include <gtest/gtest.h>

using namespace oryn;

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // r is the replacement sequence that each ill-formed part becomes.
    std::string const r = "\xEF\xBF\xBD";
    // A cut-off prefix of a valid sequence counts as one part. A byte that cannot continue a
    // sequence at that point is replaced on its own, so the surrogate, overlong and out-of-range
    // cases give one replacement per byte.
    for (auto const& [in, out] : std::initializer_list<Case> {
             { "plain é", "plain é" },
             { "\xC3", r },
             { "a\xFF"
               "b",
                 "a" + r + "b" },
             { "\xE2\x82", r }, // truncated three-byte sequence: one replacement
             { "\xE2\x82"
               "A",
                 r + "A" },
             { "\xED\xA0\x80", r + r + r }, // an encoded surrogate
             { "\xF0\x9F\x98", r }, // truncated four-byte sequence
             { "\xC0\xAF", r + r }, // overlong
             { "\xF4\x90\x80\x80", r + r + r + r }, // above U+10FFFF
             { "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
         }) {
        EXPECT_EQ(unicode::utf8_lossy(in), out);
        // Valid input is exactly the input that comes back unchanged.
        EXPECT_EQ(unicode::is_valid_utf8(in), in == out);
    }
}

TEST(UnicodeTrim, UsesTheWhiteSpaceProperty)
{
    // Spaces from across Unicode are trimmed at both ends, and the inner space stays.
    EXPECT_EQ(unicode::trim("\u00A0\u2003 a b \u3000\n\u0085"), "a b");
    EXPECT_EQ(unicode::trim("\u200Bx\u200B"), "\u200Bx\u200B"); // zero-width space is not White_Space
    EXPECT_EQ(unicode::trim(" \t "), "");
    EXPECT_TRUE(unicode::is_blank("\u2028\u2029"));
    EXPECT_FALSE(unicode::is_blank("."));
}

TEST(UnicodeLower, FullMappingsAndFinalSigma)
{
    EXPECT_EQ(unicode::to_lower("ÉTÉ"), "été");
    EXPECT_EQ(unicode::to_lower("Straße"), "straße");
    // Full mapping can lengthen the text: İ lowers to i followed by a combining dot.
    EXPECT_EQ(unicode::to_lower("İ"), "i\u0307");
    // Sigma at the end of a word takes the final form, and at the start of a word the ordinary
    // one.
    EXPECT_EQ(unicode::to_lower("ΟΔΟΣ ΣΑ"), "οδος σα");
}

TEST(Utf16, RoundTripAndUnpairedSurrogates)
{
    EXPECT_EQ(unicode::from_utf16_lossy(unicode::to_utf16("a€𝄞")), "a€𝄞");
    // A character beyond the BMP takes a surrogate pair, so two code units.
    EXPECT_EQ(unicode::to_utf16("𝄞").size(), 2u);
    std::u16string lone = u"a";
    lone += char16_t(0xD834);
    EXPECT_EQ(unicode::from_utf16_lossy(lone), "a\xEF\xBF\xBD");
    // The strict form fails on the unpaired surrogate instead of replacing it.
    EXPECT_FALSE(unicode::from_utf16_strict(lone));
}

TEST(Base64, UrlSafeWithoutPadding)
{
    EXPECT_EQ(base64url_encode(""), "");
    // Every 3 bytes give 4 characters, and a tail of 1 or 2 bytes gives 2 or 3 characters with no
    // padding.
    EXPECT_EQ(base64url_encode("f"), "Zg");
    EXPECT_EQ(base64url_encode("fo"), "Zm8");
    EXPECT_EQ(base64url_encode("foo"), "Zm9v");
    // The URL-safe alphabet uses - and _ where the standard one uses + and /, and only the
    // standard encoder pads with =.
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(base64_decode("+/8="), std::optional<std::string>("\xfb\xff"));
    // The standard decoder requires the padding and the standard alphabet.
    EXPECT_FALSE(base64_decode("+/8"));
    EXPECT_FALSE(base64_decode("!!!!"));
}
