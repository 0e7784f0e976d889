#include "fakes/fake_clock.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: its macros (Bool, None, True) would clash with the names above.
#include <X11/Xlib.h>

namespace oryn::platform {
namespace {

using namespace std::chrono_literals;

std::string command_output(std::string const& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    std::array<char, 4096> buffer {};
    while (auto n = fread(buffer.data(), 1, buffer.size(), pipe))
        text.append(buffer.data(), n);
    pclose(pipe);
    return text;
}

// What another client reads from a selection, in one target.
std::string xclip_output(std::string const& selection = "clipboard", std::string const& target = {})
{
    std::string command = "xclip -selection " + selection + " -o";
    if (!target.empty())
        command += " -t '" + target + "'";
    return command_output(command + " 2>/dev/null");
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
    Result<std::optional<std::string>> read;
    with_loop_running([&] { read = clipboard->read_text(); });
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->value_or("(none)"), "");
}

TEST_F(GtkClipboardTest, AReadOnTheMainThreadFailsAtOnceInsteadOfRunningTheLoopInside)
{
    auto clipboard = make_gtk_clipboard(*clock);
    ASSERT_TRUE(clipboard->write_text("ici").has_value());
    EXPECT_FALSE(clipboard->read_text().has_value());
    EXPECT_FALSE(clipboard->read_primary().has_value());
    EXPECT_FALSE(clipboard->save().has_value());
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

// Another X client that owns CLIPBOARD in the formats given, each served as
// the exact bytes of a file, until it loses the selection or is stopped.
class ClipboardOwner {
public:
    struct Format {
        std::string target;
        std::string bytes;
    };

    explicit ClipboardOwner(std::vector<Format> const& formats)
    {
        std::vector<std::string> arguments { "/usr/bin/python3", ORYN_CLIPBOARD_OWNER };
        for (std::size_t i = 0; i < formats.size(); ++i) {
            auto path = m_dir / ("format-" + std::to_string(i));
            std::ofstream(path, std::ios::binary) << formats[i].bytes;
            arguments.push_back(formats[i].target + "=" + path.string());
        }
        std::array<int, 2> input {};
        std::array<int, 2> output {};
        if (pipe(input.data()) != 0 || pipe(output.data()) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            close(input[1]);
            close(output[0]);
            std::vector<char*> argv;
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        // The owner says "ready" once it holds the selection.
        std::string said;
        char c = 0;
        while (read(output[0], &c, 1) == 1 && c != '\n')
            said += c;
        close(output[0]);
        m_ready = said == "ready";
    }
    ~ClipboardOwner() { stop(); }
    ClipboardOwner(ClipboardOwner const&) = delete;
    ClipboardOwner& operator=(ClipboardOwner const&) = delete;

    bool ready() const { return m_ready; }
    void stop()
    {
        if (m_input >= 0)
            close(m_input);
        m_input = -1;
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    testing::TempDir m_dir { "oryn-clipboard-owner" };
    pid_t m_pid = -1;
    int m_input = -1;
    bool m_ready = false;
};

std::string noise(std::size_t size)
{
    std::mt19937 generator(27);
    std::string bytes(size, '\0');
    std::ranges::generate(bytes, [&] { return static_cast<char>(generator()); });
    return bytes;
}

TEST_F(GtkClipboardTest, EveryFormatTheOwnerOfferedIsBackAfterACapture)
{
    // Three mebibytes are well above what one X request carries, so both the
    // save and the later reads go through INCR transfers.
    std::string const image = noise(3u << 20U);
    struct Case {
        char const* name;
        std::vector<ClipboardOwner::Format> formats;
    };
    for (auto const& [name, formats] : std::initializer_list<Case> {
             { "an image and rich text", { { "image/png", image }, { "text/html", "<b>Gras</b> et « guillemets »" } } },
             { "text and an image", { { "UTF8_STRING", "Déjà copié" }, { "image/png", image.substr(0, 5000) } } },
         }) {
        ClipboardOwner owner(formats);
        ASSERT_TRUE(owner.ready()) << name;
        auto clipboard = make_gtk_clipboard(*clock);
        Result<std::unique_ptr<SavedClipboard>> saved;
        Result<void> restored = fail("not restored");
        with_loop_running([&] {
            saved = clipboard->save();
            // The capture puts its marker on the clipboard, and the owner
            // loses the selection for good.
            (void)clipboard->write_text("\u2063oryn\u2063");
            if (saved && *saved)
                restored = clipboard->restore(**saved);
        });
        ASSERT_TRUE(saved.has_value()) << name << ": " << saved.error().message;
        ASSERT_NE(saved->get(), nullptr) << name;
        ASSERT_TRUE(restored.has_value()) << name << ": " << restored.error().message;
        owner.stop();

        std::string targets;
        with_loop_running([&] { targets = xclip_output("clipboard", "TARGETS"); });
        for (auto const& [target, bytes] : formats) {
            EXPECT_NE(targets.find(target + "\n"), std::string::npos) << name << ": " << target << " in " << targets;
            std::string seen;
            with_loop_running([&] { seen = xclip_output("clipboard", target); });
            EXPECT_TRUE(seen == bytes) << name << ": " << target << ", " << seen.size() << " bytes back for "
                                       << bytes.size();
        }
    }
}

TEST_F(GtkClipboardTest, AnEmptyClipboardSavesAsNothing)
{
    auto clipboard = make_gtk_clipboard(*clock);
    ASSERT_TRUE(clipboard->write_text("bientôt vide").has_value());
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    Result<std::unique_ptr<SavedClipboard>> saved;
    with_loop_running([&] { saved = clipboard->save(); });
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(saved->get(), nullptr);
}

TEST_F(GtkClipboardTest, PrimaryIsAnotherApplicationsSelectionAndNeverOurOwn)
{
    auto clipboard = make_gtk_clipboard(*clock);
    // xclip stays behind, serving the text, until it loses PRIMARY; away from
    // the test's output, which the test runner reads until every writer is gone.
    ASSERT_EQ(std::system("printf 'choisi à la souris' | xclip -selection primary -i >/dev/null 2>&1"), 0);
    // Its child takes PRIMARY only after the command has returned.
    ASSERT_TRUE(testing::eventually([] { return xclip_output("primary") == "choisi à la souris"; }));
    Result<std::optional<std::string>> theirs;
    with_loop_running([&] { theirs = clipboard->read_primary(); });
    ASSERT_TRUE(theirs.has_value()) << theirs.error().message;
    EXPECT_EQ(*theirs, std::optional<std::string>("choisi à la souris"));

    Result<void> written = fail("not written");
    Result<std::optional<std::string>> ours;
    with_loop_running([&] {
        written = clipboard->write_primary("collé par Oryn");
        ours = clipboard->read_primary();
    });
    ASSERT_TRUE(written.has_value()) << written.error().message;
    ASSERT_TRUE(ours.has_value()) << ours.error().message;
    EXPECT_EQ(*ours, std::nullopt) << "what the program put there is no selection of another application";
    std::string seen;
    with_loop_running([&] { seen = xclip_output("primary"); });
    EXPECT_EQ(seen, "collé par Oryn");
}

// Owns CLIPBOARD on an X connection of its own whose events it never reads:
// no request to it is ever answered, as with a hung application.
class SilentOwner {
public:
    SilentOwner()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        XSetSelectionOwner(m_display, clipboard, window, CurrentTime);
        XSync(m_display, False);
        m_owns = XGetSelectionOwner(m_display, clipboard) == window;
    }
    ~SilentOwner()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    SilentOwner(SilentOwner const&) = delete;
    SilentOwner& operator=(SilentOwner const&) = delete;
    bool owns() const { return m_owns; }

private:
    Display* m_display;
    bool m_owns = false;
};

TEST_F(GtkClipboardTest, AnOwnerThatNeverAnswersStallsNoMainThreadWork)
{
    SilentOwner owner;
    ASSERT_TRUE(owner.owns());
    auto clipboard = make_gtk_clipboard(*clock, 500ms);

    struct Ticks {
        std::atomic<bool> read_done { false };
        int while_reading = 0;
        int deepest = 0;
    } ticks;
    // Other main-thread work, as keystrokes and page commands are: it must
    // run while the read waits, and never from a loop nested inside another.
    guint timer = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            auto& t = *static_cast<Ticks*>(data);
            t.deepest = std::max(t.deepest, g_main_depth());
            if (!t.read_done)
                ++t.while_reading;
            return G_SOURCE_CONTINUE;
        },
        &ticks);

    Result<std::optional<std::string>> read;
    std::thread worker([&] {
        read = clipboard->read_text();
        ticks.read_done = true;
        g_main_context_wakeup(nullptr);
    });
    while (!ticks.read_done)
        g_main_context_iteration(nullptr, TRUE);
    worker.join();
    EXPECT_FALSE(read.has_value()) << "a read from an owner that never answers fails at its bound";

    // Once the read has given up, the next work runs at the loop's own level.
    struct Probe {
        bool ran = false;
        int depth = 0;
    } probe;
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto& p = *static_cast<Probe*>(data);
            p.ran = true;
            p.depth = g_main_depth();
            return G_SOURCE_REMOVE;
        },
        &probe);
    while (!probe.ran)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(timer);

    EXPECT_GT(ticks.while_reading, 0) << "main-thread work ran while the read waited";
    EXPECT_EQ(ticks.deepest, 1) << "work ran inside a main loop nested in the read";
    EXPECT_EQ(probe.depth, 1);
}

}
}
