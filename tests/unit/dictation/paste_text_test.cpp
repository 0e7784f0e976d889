#include "dictation/paste_text.hpp"

#include <gtest/gtest.h>

using namespace oryn;

TEST(PasteableText, OnlyTabAndLineFeedOfTheControlsStay)
{
    struct Case {
        std::string answer;
        std::string pasted;
    };
    for (auto const& [answer, pasted] : std::initializer_list<Case> {
             { "Bonjour à tous.", "Bonjour à tous." },
             { "a\tb\nc", "a\tb\nc" },
             { "un\r\ndeux\r\n", "un\ndeux\n" },
             // A carriage return alone ends a line too.
             { "un\rdeux", "un\ndeux" },
             { "un\r\r\ndeux", "un\n\ndeux" },
             { "\r", "\n" },
             // Interrupt, end of file, suspend, backspace, bell, NUL.
             { std::string("a\x03"
                           "b\x04"
                           "c\x1a"
                           "d\x08"
                           "e\x07"
                           "f\0g",
                   13),
                 "abcdefg" },
             { "supprime\x7f", "supprime" },
             // C1 controls, CSI among them, in UTF-8.
             { "a\u0085b\u009b2Jc\u0080\u009f", "ab2Jc" },
             // A bracketed paste's end marker in the answer ends nothing.
             { "echo un\x1b[201~\nrm -rf ~\n", "echo un[201~\nrm -rf ~\n" },
             { "\x1b]52;c;ZXZpbA==\x07", "]52;c;ZXZpbA==" },
             // A stray byte that a terminal in 8-bit mode would read as CSI.
             { "a\x9b"
               "31mb",
                 "a\uFFFD31mb" },
             // Not controls: no-break space, line separator, emoji.
             { "\u00A0\u2028😀", "\u00A0\u2028😀" },
             { "", "" },
         }) {
        EXPECT_EQ(pasteable_text(answer), pasted) << answer;
    }
}
