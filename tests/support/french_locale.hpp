#pragma once

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace oryn::testing {

// Runs a test under the French locale that a user's desktop session gives the
// program (GTK sets the environment's locale at start-up, so "1,5" is how the
// C library then writes and reads one and a half). Skips when the machine has
// no such locale.
class FrenchLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr)
            GTEST_SKIP() << "the fr_FR.UTF-8 locale is not installed";
        // The point of the fixture: the C library now writes a decimal comma.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    void TearDown() override { std::setlocale(LC_ALL, m_previous.c_str()); }

private:
    std::string m_previous;
};

}
