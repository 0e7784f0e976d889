#include "core/base64url.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace oryn;

namespace {

constexpr std::string_view letters_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}

TEST(Base64, RoundTripsEveryLength)
{
    std::string bytes;
    for (int n = 0; n < 70; ++n) {
        EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes) << n;
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << n;
        bytes += static_cast<char>(n * 37 + 200);
    }
    EXPECT_EQ(base64url_encode("\xfb\xff\xbf"), "-_-_");
    EXPECT_EQ(base64_encode("\xfb\xff\xbf"), "+/+/");
}

// Each byte outside an alphabet, put in place of a character of a valid text,
// makes the text unreadable: in particular no byte above 0x7F may stand in for
// the last two characters of the alphabet.
TEST(Base64, RefusesEveryByteOutsideTheAlphabet)
{
    std::string const url_alphabet = std::string(letters_digits) + "-_";
    std::string const standard_alphabet = std::string(letters_digits) + "+/";
    std::string const url_text = "-_-_AQID"; // 6 bytes
    std::string const standard_text = "+/+/AQID";
    ASSERT_TRUE(base64url_decode(url_text));
    ASSERT_TRUE(base64_decode(standard_text));
    for (int byte = 0; byte < 256; ++byte) {
        char const c = static_cast<char>(byte);
        for (std::size_t at : { 0u, 1u, 4u, 7u }) {
            std::string url = url_text;
            url[at] = c;
            if (url_alphabet.find(c) == std::string::npos)
                EXPECT_FALSE(base64url_decode(url)) << "byte " << byte << " at " << at;
            std::string standard = standard_text;
            standard[at] = c;
            // '=' is padding, whose place the canonical-form test covers.
            if (standard_alphabet.find(c) == std::string::npos && c != '=')
                EXPECT_FALSE(base64_decode(standard)) << "byte " << byte << " at " << at;
        }
    }
}

TEST(Base64, RefusesWhatIsNotTheCanonicalForm)
{
    for (char const* text : { "A", "AQ=", "AR", "AQIDB", "AQ==" })
        EXPECT_FALSE(base64url_decode(text)) << text;
    for (char const* text : { "AQ", "AQ=", "AR==", "AQ==AQ==", "A===", "AQID\n" })
        EXPECT_FALSE(base64_decode(text)) << text;
    EXPECT_EQ(base64_decode("AQ=="), std::string("\x01"));
    EXPECT_EQ(base64url_decode("AQ"), std::string("\x01"));
}
