/*
 * Tests that preview_text returns the first line holding a non-blank character, Unicode spaces
 * included among blanks. Leading blanks are kept, one carriage return is dropped only before a
 * line feed, and the line is cut to 90 code points.
 */
#include "dictation/preview_text.hpp"

#include <gtest/gtest.h>

using namespace oryn;

TEST(PreviewText, FirstNonBlankLine)
{
    struct Case {
        std::string output;
        std::string preview;
    };
    std::string const hundred(100, 'a');
    std::string accents;
    // Four-byte and two-byte characters alternate, so a cut made by bytes would split a character;
    // the expected result is the first 90 characters of the same pattern.
    for (int i = 0; i < 95; ++i)
        accents += i % 2 ? "é" : "𝄞";
    std::string accents90;
    for (int i = 0; i < 90; ++i)
        accents90 += i % 2 ? "é" : "𝄞";
    for (auto const& [output, preview] : std::initializer_list<Case> {
             { "\n\n  mot\r\nsecond", "  mot" },
             { "mot\r", "mot\r" },
             { "mot\r\n", "mot" },
             { "mot\r\r\n", "mot\r" },
             { " \t\n \n", "" },
             { "", "" },
             { "\n", "" },
             { "\u00A0\u2003\nsuite", "suite" },
             { "un\ndeux", "un" },
             { hundred, std::string(90, 'a') },
             { accents + "\nx", accents90 },
             { "\r\n\r\n\tTab ", "\tTab " },
         })
        EXPECT_EQ(preview_text(output), preview) << output;
}
