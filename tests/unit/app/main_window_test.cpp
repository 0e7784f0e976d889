/*
 * Tests for showing the main window, handling its window events and reacting to a second instance,
 * run against a fake shell that records each window operation as a string such as "show main" and
 * each emitted event as window, name and payload. The tests check three things: the order of show,
 * unminimize and focus; that an open-tab event follows only when a tab name is given; and how
 * app.shared.pending_tab is kept.
 */
#include "app/main_window.hpp"
#include "support/app_with_fakes.hpp"

#include <gtest/gtest.h>

namespace oryn {
namespace {

using Kind = platform::WindowEvent::Kind;
using Strings = std::vector<std::string>;

// AppWithFakes supplies app and shell; each test begins with nothing recorded, as the exact-list
// checks below rely on.
class MainWindowTest : public ::testing::Test, protected testing::AppWithFakes<> { };

TEST_F(MainWindowTest, ShowsRestoresAndFocusesInThatOrderWithoutTab)
{
    app.shared.pending_tab.replace("settings");
    show_main_window(app, std::nullopt);
    EXPECT_EQ(shell.operations(), (Strings { "show main", "unminimize main", "focus main" }));
    EXPECT_TRUE(shell.events().empty());
    // A name still waiting for the page is neither taken nor replaced.
    EXPECT_EQ(app.shared.pending_tab.copy(), "settings");
}

TEST_F(MainWindowTest, TabIsLeftWaitingAndSentAfterTheWindowComesForward)
{
    show_main_window(app, "history");
    EXPECT_EQ(shell.operations(), (Strings { "show main", "unminimize main", "focus main" }));
    // The name stays in pending_tab even after the open-tab event is sent, so the page can still
    // find it there.
    EXPECT_EQ(app.shared.pending_tab.copy(), "history");
    ASSERT_EQ(shell.events().size(), 1u);
    EXPECT_EQ(shell.events()[0], (fakes::FakeShell::Event { "main", "open-tab", "\"history\"" }));
}

TEST_F(MainWindowTest, LaterTabReplacesTheWaitingOne)
{
    show_main_window(app, "history");
    show_main_window(app, "settings");
    EXPECT_EQ(app.shared.pending_tab.copy(), "settings");
    EXPECT_EQ(shell.payloads("open-tab"), (Strings { "\"history\"", "\"settings\"" }));
}

TEST_F(MainWindowTest, TabNameIsSentAsAJsonString)
{
    // Trace: a"b\é is sent as "a\"b\\é": the quote and the backslash are escaped, é goes through
    // unchanged, and the whole name is wrapped in quotes.
    show_main_window(app, "a\"b\\é");
    EXPECT_EQ(shell.payloads("open-tab"), (Strings { "\"a\\\"b\\\\é\"" }));
}

TEST_F(MainWindowTest, WithoutMainWindowNothingHappensAndNoTabIsStored)
{
    // Only an "island" window exists, so there is no main window to show, and the name is not
    // stored for later either.
    shell.windows = { "island" };
    show_main_window(app, "history");
    EXPECT_TRUE(shell.operations().empty());
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(app.shared.pending_tab.copy(), std::nullopt);
}

TEST_F(MainWindowTest, ClosingMainHidesItInstead)
{
    platform::WindowEvent event;
    event.kind = Kind::CloseRequested;
    on_window_event(app, "main", event);
    // Cancelling the close and hiding the window keeps it available to be shown again.
    EXPECT_TRUE(event.close_prevented());
    EXPECT_EQ(shell.operations(), (Strings { "hide main" }));
}

TEST_F(MainWindowTest, OtherWindowsAndOtherEventsKeepTheDefault)
{
    struct Case {
        std::string label;
        Kind kind;
    };
    // Only CloseRequested on "main" is intercepted; another label, or another kind of event on
    // main, leaves event and shell untouched.
    for (auto const& [label, kind] : { Case { "web", Kind::CloseRequested }, Case { "island", Kind::CloseRequested },
             Case { "main", Kind::Destroyed } }) {
        platform::WindowEvent event;
        event.kind = kind;
        on_window_event(app, label, event);
        EXPECT_FALSE(event.close_prevented()) << label;
    }
    EXPECT_TRUE(shell.operations().empty());
}

TEST_F(MainWindowTest, SecondInstanceShowsMainAndIgnoresItsArguments)
{
    // Even a "--tab settings" pair among the arguments opens no tab and stores no name.
    on_second_instance(app, { "--tab", "settings", "history" }, "/tmp");
    EXPECT_EQ(shell.operations(), (Strings { "show main", "unminimize main", "focus main" }));
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(app.shared.pending_tab.copy(), std::nullopt);
}

}
}
