#include "fakes/fake_clock.hpp"
#include "platform/linux/gtk_clipboard.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <thread>

namespace oryn::platform {
namespace {

// What another client reads from the CLIPBOARD selection.
std::string xclip_output()
{
    std::string text;
    FILE* pipe = popen("xclip -selection clipboard -o 2>/dev/null", "r");
    if (!pipe)
        return text;
    std::array<char, 256> buffer {};
    while (auto n = fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    pclose(pipe);
    return text;
}

// Runs the main loop until the work on the other thread is done.
template <class F> void with_loop_running(F work)
{
    std::atomic<bool> done { false };
    std::thread worker([&] {
        work();
        done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    worker.join();
}

class GtkClipboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }

    std::unique_ptr<Clock> clock = make_system_clock();
};

TEST_F(GtkClipboardTest, TextWrittenOnTheMainThreadIsServedToOtherClients)
{
    auto clipboard = make_gtk_clipboard(*clock);
    ASSERT_TRUE(clipboard->write_text("Déjà « vu » …").has_value());
    std::string seen;
    with_loop_running([&] { seen = xclip_output(); });
    EXPECT_EQ(seen, "Déjà « vu » …");
}

TEST_F(GtkClipboardTest, AWorkerThreadWritesAndReadsThroughTheMainLoop)
{
    auto clipboard = make_gtk_clipboard(*clock);
    Result<void> written;
    Result<std::optional<std::string>> read;
    with_loop_running([&] {
        written = clipboard->write_text("depuis un autre fil");
        read = clipboard->read_text();
    });
    ASSERT_TRUE(written.has_value()) << written.error().message;
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, "depuis un autre fil");

    // The selection is still served once the call has returned.
    std::string seen;
    with_loop_running([&] { seen = xclip_output(); });
    EXPECT_EQ(seen, "depuis un autre fil");
}

TEST_F(GtkClipboardTest, AnEmptyTextIsPlaced)
{
    auto clipboard = make_gtk_clipboard(*clock);
    ASSERT_TRUE(clipboard->write_text("avant").has_value());
    ASSERT_TRUE(clipboard->write_text("").has_value());
    auto read = clipboard->read_text();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value_or("(none)"), "");
}

TEST_F(GtkClipboardTest, AWorkerGivesUpWhenTheMainLoopDoesNotAnswer)
{
    fakes::ManualClock manual;
    auto clipboard = make_gtk_clipboard(manual, std::chrono::milliseconds(200));
    Result<void> written;
    // The main thread is busy with the clock: nothing runs its loop.
    std::thread worker([&] { written = clipboard->write_text("jamais"); });
    // The worker waits for its whole time-out on the clock, which only ends
    // the wait once it has been moved past it.
    EXPECT_TRUE(manual.wait_for_sleepers(1));
    EXPECT_EQ(manual.waits(), (std::vector<std::chrono::milliseconds> { std::chrono::milliseconds(200) }));
    manual.advance(std::chrono::milliseconds(200));
    worker.join();
    EXPECT_FALSE(written.has_value());
    // The late hand-off runs harmlessly once the loop turns again.
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

}
}
