/*
 * Tests show_web_window and is_absolute_url against the shell fake. A new window is created with
 * the label "web", a page under the configured service address, and fixed sizes. If a window with
 * that label is already listed, it is only shown and focused. Once the label leaves the list, the
 * next call creates the window again. If the address is not an absolute URL, nothing is done.
 */
#include "command_fixture.hpp"
#include "ui/web_window.hpp"

#include <gtest/gtest.h>

namespace oryn::testing {
namespace {

class WebWindow : public CommandFixture { };

TEST_F(WebWindow, IsCreatedOnTheServicePageWithItsSizes)
{
    show_web_window(app);
    ASSERT_EQ(shell.web_windows.size(), 1u);
    auto const& options = shell.web_windows[0];
    EXPECT_EQ(options.label, "web");
    // The page path is added to the service address that the fixture configures.
    EXPECT_EQ(options.url, "https://service.test:8443/accueil");
    EXPECT_EQ(options.title, "Oryn");
    EXPECT_EQ(options.width, 1180);
    EXPECT_EQ(options.height, 820);
    EXPECT_EQ(options.min_width, 420);
    EXPECT_EQ(options.min_height, 560);
}

TEST_F(WebWindow, AnExistingWindowIsOnlyShownAndFocused)
{
    shell.windows.push_back("web");
    show_web_window(app);
    EXPECT_TRUE(shell.web_windows.empty());
    EXPECT_EQ(shell.operations(), (std::vector<std::string> { "show web", "focus web" }));
}

TEST_F(WebWindow, IsCreatedAgainOnceClosed)
{
    show_web_window(app);
    // Taking the label out of the fake's window list makes the next call find no window.
    std::erase(shell.windows, "web");
    show_web_window(app);
    EXPECT_EQ(shell.web_windows.size(), 2u);
}

TEST_F(WebWindow, AnAddressThatIsNoUrlOpensNothing)
{
    // The address is checked before any window operation, so nothing at all is recorded.
    app.config.service_url = "service sans adresse";
    show_web_window(app);
    EXPECT_TRUE(shell.web_windows.empty());
    EXPECT_TRUE(shell.operations().empty());
}

TEST(AbsoluteUrl, AcceptsAddressesWithSchemeAndHost)
{
    for (char const* text :
        { "https://app.oryn.example/accueil", "https://localhost:47443/accueil", "http://127.0.0.1/accueil",
            "https://[::1]:8443/accueil", "HTTPS://Exemple.fr/accueil", "https://user@exemple.fr/accueil" })
        EXPECT_TRUE(is_absolute_url(text)) << text;
}

TEST(AbsoluteUrl, RefusesTextsThatAreNoAbsoluteUrl)
{
    // The refused texts show that the scheme must start with a letter and be followed by "//" and
    // a non-empty host, with no spaces or control characters anywhere.
    for (char const* text : { "", "/accueil", "app.oryn.example/accueil", "https:/accueil", "https:///accueil",
             "https://exemple.fr/a b", "https://exemple\n.fr/", "1https://exemple.fr/", "://exemple.fr",
             "https://:443/accueil", "ht tp://exemple.fr/" })
        EXPECT_FALSE(is_absolute_url(text)) << text;
}

}
}
