#include "dictation/selection.hpp"
#include "support/app_with_fakes.hpp"
#include "support/eventually.hpp"

#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace oryn;
using namespace std::chrono_literals;
using oryn::testing::eventually;

namespace {

// Stands in for the application in front: what it does when Ctrl+C arrives.
struct Fixture : oryn::testing::AppWithFakes<> {
    // Runs a blocking job on another thread while this thread plays the main
    // thread: it runs every posted chord, and the "application" in front
    // reacts to the copy key as it arrives.
    template <class Job> auto run_with_main_thread(Job job, std::function<void()> on_copy = {})
    {
        keys.on_step = [on_copy](std::string const& step) {
            if (step == "c click" && on_copy)
                on_copy();
        };
        auto result = std::async(std::launch::async, [&] { return job(); });
        while (result.wait_for(1ms) != std::future_status::ready)
            shell.run_posted();
        return result.get();
    }
};

// The same, on a clock that moves only when the test advances it.
struct ManualFixture {
    ManualFixture()
    {
        app.platform.shell = &shell;
        app.platform.clipboard = &clipboard;
        app.platform.keys = &keys;
        app.clock = &clock;
    }

    App app;
    fakes::FakeShell shell;
    fakes::FakeClipboard clipboard;
    fakes::FakeKeySimulator keys;
    fakes::ManualClock clock;
};

}

TEST(SelectionMarker, IsTenBytes)
{
    EXPECT_EQ(selection_marker.size(), 10u);
    EXPECT_EQ(selection_marker, "\xE2\x81\xA3oryn\xE2\x81\xA3");
}

TEST(CaptureSelection, ReturnsCopiedTextUntrimmedAndRestoresClipboard)
{
    Fixture f;
    f.clipboard.set("user text");
    auto selection = f.run_with_main_thread(
        [&] { return capture_selection(f.app); }, [&] { f.clipboard.set("  selected words \n"); });
    EXPECT_EQ(selection, std::optional<std::string>("  selected words \n"));
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("user text"));
    EXPECT_EQ(f.keys.log(), (std::vector<std::string> { "ctrl down", "c click", "ctrl up", "release all:" }));
    // Copied at the keystroke: read at once, with no pause.
    EXPECT_TRUE(f.clock.sleeps.empty());
    // The marker stood on the clipboard while the copy was awaited.
    ASSERT_EQ(f.clipboard.writes.size(), 1u);
    EXPECT_EQ(f.clipboard.writes.front(), selection_marker);
    // And what was saved before it was given back once, afterwards.
    EXPECT_EQ(f.clipboard.restores, (std::vector<std::optional<std::string>> { "user text" }));
}

TEST(CaptureSelection, NothingOrOnlyBlanksCopiedGivesNone)
{
    struct Case {
        char const* name;
        std::function<void(fakes::FakeClipboard&)> application;
    };
    for (auto const& [name, application] : std::initializer_list<Case> {
             { "copies nothing", [](auto&) {} },
             { "white space only", [](auto& c) { c.set(" \t\n\u00A0\u3000"); } },
             { "empty text", [](auto& c) { c.set(""); } },
             { "no text at all", [](auto& c) { c.set(std::nullopt); } },
             { "unreadable after copy", [](auto& c) { c.fail_reads = true; } },
         }) {
        Fixture f;
        f.clipboard.set("before");
        auto selection
            = f.run_with_main_thread([&] { return capture_selection(f.app); }, [&] { application(f.clipboard); });
        f.clipboard.fail_reads = false;
        EXPECT_EQ(selection, std::nullopt) << name;
        EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("before")) << name;
    }
}

TEST(CaptureSelection, EmptyClipboardBeforeHoldsEmptyTextAfter)
{
    Fixture f;
    auto selection
        = f.run_with_main_thread([&] { return capture_selection(f.app); }, [&] { f.clipboard.set("picked"); });
    EXPECT_EQ(selection, std::optional<std::string>("picked"));
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>(""));
}

TEST(CaptureSelection, MainThreadThatNeverAnswersTimesOutAndRestores)
{
    Fixture f;
    f.clipboard.set("keep me");
    KeystrokeTimings timings { .main_thread_wait = 50ms };
    auto selection = capture_selection(f.app, timings); // nobody runs the posted chord
    EXPECT_EQ(selection, std::nullopt);
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("keep me"));
    EXPECT_TRUE(f.clock.sleeps.empty()) << "no pause after a failed copy";
    // The chord that the main thread reaches after the job gave up sends
    // nothing: a late Ctrl+C would overwrite the text just put back.
    EXPECT_EQ(f.shell.run_posted(), 1u);
    EXPECT_TRUE(f.keys.log().empty());
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("keep me"));
}

TEST(PasteKeystroke, LatePasteIsNeverSent)
{
    Fixture f;
    KeystrokeTimings timings { .main_thread_wait = 50ms };
    EXPECT_FALSE(paste_keystroke(f.app, timings)); // nobody runs the posted chord in time
    EXPECT_EQ(f.shell.run_posted(), 1u);
    EXPECT_TRUE(f.keys.log().empty()) << "a paste reported as failed must not happen afterwards";
}

// A shell that runs posted work at once still runs a worker's chord on the
// main thread, as the main loop would, never on the worker that posted it.
TEST(PasteKeystroke, ChordPostedByAWorkerGoesOutOnTheMainThreadEvenWithPostsRunInline)
{
    Fixture f;
    f.shell.run_posts_inline = true;
    std::mutex mutex;
    std::vector<std::thread::id> senders;
    f.keys.on_step = [&](std::string const&) {
        std::lock_guard guard(mutex);
        senders.push_back(std::this_thread::get_id());
    };
    KeystrokeTimings timings { .main_thread_wait = 60s };
    auto job = std::async(std::launch::async, [&] { return paste_keystroke(f.app, timings); });
    ASSERT_TRUE(eventually([&] { return f.shell.posted_count() == 1; })) << "the chord waits for the main loop";
    EXPECT_EQ(f.shell.run_posted(), 1u);
    EXPECT_TRUE(job.get());
    std::lock_guard guard(mutex);
    ASSERT_FALSE(senders.empty());
    for (auto sender : senders)
        EXPECT_EQ(sender, std::this_thread::get_id());
}

TEST(CaptureSelection, RefusedShellOrDroppedChordEndsAtOnce)
{
    Fixture f;
    f.clipboard.set("keep");
    f.shell.accept_posts = false;
    EXPECT_EQ(capture_selection(f.app), std::nullopt);
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("keep"));
    EXPECT_FALSE(paste_keystroke(f.app));

    // The loop discards the work unrun: the closed channel ends the wait at
    // once. The clock never reaches the two seconds, so only the close can.
    ManualFixture g;
    auto job = std::async(std::launch::async, [&] { return paste_keystroke(g.app); });
    ASSERT_TRUE(g.clock.wait_for_sleeps(1)); // the pause before the paste
    g.clock.advance(60ms);
    ASSERT_TRUE(eventually([&] { return g.shell.posted_count() == 1; }));
    g.shell.drop_posted();
    ASSERT_EQ(job.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(job.get());
}

TEST(CaptureSelection, FailedMarkerWriteReadsBackUserText)
{
    Fixture f;
    f.clipboard.set("user text");
    f.clipboard.fail_writes = true;
    auto selection = f.run_with_main_thread([&] { return capture_selection(f.app); });
    EXPECT_EQ(selection, std::optional<std::string>("user text"));
}

TEST(PasteKeystroke, WaitsSixtyMillisecondsThenSendsCtrlV)
{
    Fixture f;
    EXPECT_TRUE(f.run_with_main_thread([&] { return paste_keystroke(f.app); }));
    EXPECT_EQ(f.clock.sleeps, (std::vector<std::chrono::milliseconds> { 60ms }));
    EXPECT_EQ(f.keys.log(), (std::vector<std::string> { "ctrl down", "v click", "ctrl up", "release all:" }));
}

TEST(SendCtrlChord, RefusedClickNeverLeavesControlDown)
{
    Fixture f;
    f.keys.refuse_step = 1; // the click
    EXPECT_FALSE(f.run_with_main_thread([&] { return paste_keystroke(f.app); }));
    EXPECT_EQ(f.keys.log(), (std::vector<std::string> { "ctrl down", "v refused", "release all:ctrl" }));

    Fixture g;
    g.keys.fail_create = true;
    EXPECT_FALSE(g.run_with_main_thread([&] { return paste_keystroke(g.app); }));
}

TEST(ChordModifiers, TheChordWaitsUntilTheTriggersModifiersAreUp)
{
    ManualFixture f;
    f.clipboard.set("user text");
    f.keys.hold_modifiers = true;
    auto job = std::async(std::launch::async, [&] { return capture_selection(f.app); });
    // While Shift is held nothing is handed to the main thread, however
    // often the job looks.
    for (std::size_t polls = 1; polls <= 3; ++polls) {
        ASSERT_TRUE(f.clock.wait_for_sleeps(polls));
        EXPECT_EQ(f.shell.posted_count(), 0u);
        if (polls == 3)
            f.keys.hold_modifiers = false; // let go during the third pause
        f.clock.advance(5ms);
    }
    ASSERT_TRUE(eventually([&] { return f.shell.posted_count() == 1; }));
    f.keys.on_step = [&](std::string const& step) {
        if (step == "c click")
            f.clipboard.set("picked");
    };
    EXPECT_EQ(f.shell.run_posted(), 1u);
    ASSERT_EQ(job.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(job.get(), std::optional<std::string>("picked"));
    EXPECT_EQ(f.clock.sleeps(), (std::vector<std::chrono::milliseconds> { 5ms, 5ms, 5ms }));
    EXPECT_EQ(f.clock.waits(), (std::vector<std::chrono::milliseconds> { 2000ms }));
    EXPECT_EQ(f.keys.log(), (std::vector<std::string> { "ctrl down", "c click", "ctrl up", "release all:" }));
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("user text"));
}

TEST(ChordModifiers, ModifiersHeldPastTheBoundDoNotHoldThePasteBack)
{
    ManualFixture f;
    f.keys.hold_modifiers = true;
    auto job = std::async(std::launch::async, [&] { return paste_keystroke(f.app); });
    ASSERT_TRUE(f.clock.wait_for_sleeps(1)); // the pause before the paste
    f.clock.advance(60ms);
    ASSERT_TRUE(f.clock.wait_for_sleeps(2)); // the first look at the modifiers
    EXPECT_EQ(f.shell.posted_count(), 0u);
    f.clock.advance(1500ms);
    ASSERT_TRUE(eventually([&] { return f.shell.posted_count() == 1; }));
    EXPECT_EQ(f.shell.run_posted(), 1u);
    ASSERT_EQ(job.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(job.get());
    // The Shift still held is let go first: the window gets a plain Ctrl+V.
    EXPECT_EQ(
        f.keys.log(), (std::vector<std::string> { "let go:shift", "ctrl down", "v click", "ctrl up", "release all:" }));
}

TEST(ChordReply, KeysStillGoingOutWhenTheTimeIsUpCountAsNotSent)
{
    ManualFixture f;
    std::promise<void> main_thread_inside;
    std::promise<void> go_on;
    auto resume = go_on.get_future().share();
    f.keys.on_step = [&, resume](std::string const& step) {
        if (step == "ctrl down") {
            main_thread_inside.set_value();
            resume.wait();
        }
    };
    auto job = std::async(std::launch::async, [&] { return paste_keystroke(f.app); });
    ASSERT_TRUE(f.clock.wait_for_sleeps(1)); // the pause before the paste
    f.clock.advance(60ms);
    ASSERT_TRUE(eventually([&] { return f.shell.posted_count() == 1; }));
    // The main thread begins the chord and stalls in its middle, as on an X
    // server that stops answering.
    std::thread main_thread([&] { f.shell.run_posted(); });
    main_thread_inside.get_future().wait();
    ASSERT_TRUE(f.clock.wait_for_waits(1));
    f.clock.advance(2000ms);
    // The job's wait is over at its bound, with the keys still going out.
    auto state = job.wait_for(30s);
    go_on.set_value();
    main_thread.join();
    ASSERT_EQ(state, std::future_status::ready);
    EXPECT_FALSE(job.get());
    EXPECT_EQ(f.keys.log(), (std::vector<std::string> { "ctrl down", "v click", "ctrl up", "release all:" }));
}

namespace {

// The application in front copies `copy_at` after the copy keystroke, or
// never; the test moves the clock through the capture's pauses one by one.
struct LateCopy {
    char const* name;
    std::optional<std::chrono::milliseconds> copy_at;
    std::optional<std::string> expected;
    std::string copied = "mots choisis";
    // What the application offers from the keystroke until `copy_at`, when
    // it takes the clipboard before it can give its text: none, or an empty
    // text. Unset: the marker stays until then.
    std::optional<std::optional<std::string>> at_keystroke = {};
};

struct LateCopyRun {
    std::optional<std::string> selection;
    std::chrono::milliseconds slept { 0 };
};

LateCopyRun capture_with_copy_at(ManualFixture& f, LateCopy const& application)
{
    auto job = std::async(std::launch::async, [&] { return capture_selection(f.app); });
    EXPECT_TRUE(eventually([&] { return f.shell.posted_count() == 1; }));
    if (application.copy_at == 0ms || application.at_keystroke)
        f.keys.on_step = [&](std::string const& step) {
            if (step == "c click")
                f.clipboard.set(
                    application.copy_at == 0ms ? std::optional(application.copied) : *application.at_keystroke);
        };
    f.shell.run_posted();
    LateCopyRun run;
    bool copied = application.copy_at == 0ms;
    auto ready = [&] { return job.wait_for(0s) == std::future_status::ready; };
    for (std::size_t pauses = 1;; ++pauses) {
        EXPECT_TRUE(eventually([&] { return ready() || f.clock.sleeps().size() >= pauses; }));
        if (f.clock.sleeps().size() < pauses)
            break;
        auto pause = f.clock.sleeps().back();
        run.slept += pause;
        // The application takes the clipboard while the capture pauses.
        if (!copied && application.copy_at && run.slept >= *application.copy_at) {
            f.clipboard.set(application.copied);
            copied = true;
        }
        f.clock.advance(pause);
    }
    run.selection = job.get();
    return run;
}

}

TEST(CaptureSelection, WaitsForALateCopyAndAlwaysGivesTheWholeClipboardBack)
{
    KeystrokeTimings const timings;
    for (auto const& application : std::initializer_list<LateCopy> {
             { "copies at once", 0ms, "mots choisis" },
             { "copies after the old 180 ms", 300ms, "mots choisis" },
             { "copies just before the bound", timings.copy_wait, "mots choisis" },
             { "copies nothing", std::nullopt, std::nullopt },
             { "copies only blanks, late", 400ms, std::nullopt, " \n\t" },
             { "offers no text before its selection", 300ms, "mots choisis", "mots choisis",
                 std::optional<std::string>() },
             { "offers an empty text before its selection", 300ms, "mots choisis", "mots choisis", std::string() },
         }) {
        ManualFixture f;
        f.clipboard.set("user text");
        f.clipboard.formats = { { "image/png", std::string("\x89PNG\r\n\x1a\n", 8) }, { "text/html", "<i>user</i>" } };
        auto const before = f.clipboard.formats;
        auto run = capture_with_copy_at(f, application);
        EXPECT_EQ(run.selection, application.expected) << application.name;
        EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("user text")) << application.name;
        EXPECT_EQ(f.clipboard.formats, before) << application.name;
        if (!application.copy_at)
            EXPECT_EQ(run.slept, timings.copy_wait) << application.name << ": the whole bound is waited";
        else
            EXPECT_LE(run.slept, timings.copy_wait) << application.name;
    }
}

TEST(CaptureSelection, AFailedCopyGivesTheWholeClipboardBack)
{
    Fixture f;
    f.clipboard.set("user text");
    f.clipboard.formats = { { "text/uri-list", "file:///home/user/photo.jpg\r\n" } };
    f.keys.fail_create = true;
    auto selection = f.run_with_main_thread([&] { return capture_selection(f.app); });
    EXPECT_EQ(selection, std::nullopt);
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("user text"));
    EXPECT_EQ(f.clipboard.formats.count("text/uri-list"), 1u);
}

namespace {

platform::WindowClass const xterm { "xterm", "XTerm" };
platform::WindowClass const kitty { "kitty", "kitty" };

}

TEST(Terminals, AClipboardTerminalIsCopiedFromAndPastedIntoWithShift)
{
    Fixture f;
    f.foreground.set_class(kitty);
    f.clipboard.set("user text");
    auto selection
        = f.run_with_main_thread([&] { return capture_selection(f.app); }, [&] { f.clipboard.set("ls -l"); });
    EXPECT_EQ(selection, std::optional<std::string>("ls -l"));
    EXPECT_TRUE(f.run_with_main_thread([&] { return paste_keystroke(f.app); }));
    EXPECT_EQ(f.keys.log(),
        (std::vector<std::string> { "ctrl down", "shift down", "c click", "shift up", "ctrl up",
            "release all:", "ctrl down", "shift down", "v click", "shift up", "ctrl up", "release all:" }));
    EXPECT_TRUE(f.clipboard.primary_writes.empty());
}

TEST(Terminals, APrimaryTerminalsSelectionIsReadWithNoKeystroke)
{
    struct Case {
        char const* name;
        std::function<void(fakes::FakeClipboard&)> primary;
        std::optional<std::string> selection;
    };
    for (auto const& [name, primary, selection] : std::initializer_list<Case> {
             { "selected", [](auto& c) { c.set_primary("git log"); }, "git log" },
             { "blank", [](auto& c) { c.set_primary(" \n"); }, std::nullopt },
             { "nothing selected", [](auto&) {}, std::nullopt },
             // What Oryn put there itself is no selection of the user's.
             { "ours", [](auto& c) { (void)c.write_primary("the last answer"); }, std::nullopt },
         }) {
        Fixture f;
        f.foreground.set_class(xterm);
        f.clipboard.set("user text");
        primary(f.clipboard);
        auto writes = f.clipboard.writes.size();
        EXPECT_EQ(f.run_with_main_thread([&] { return capture_selection(f.app); }), selection) << name;
        EXPECT_TRUE(f.keys.log().empty()) << name;
        EXPECT_EQ(f.shell.posted_count(), 0u) << name;
        EXPECT_EQ(f.clipboard.writes.size(), writes) << name << ": the clipboard is not touched";
    }
}

TEST(Terminals, APrimaryTerminalIsPastedIntoFromPrimaryWithShiftInsert)
{
    Fixture f;
    f.foreground.set_class(xterm);
    ASSERT_TRUE(put_answer(f.app, "make test"));
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("make test"));
    EXPECT_EQ(f.clipboard.primary_writes, (std::vector<std::string> { "make test" }));
    EXPECT_TRUE(f.run_with_main_thread([&] { return paste_keystroke(f.app); }));
    EXPECT_EQ(f.keys.log(), (std::vector<std::string> { "shift down", "insert click", "shift up", "release all:" }));

    // Elsewhere PRIMARY stays the user's.
    Fixture g;
    ASSERT_TRUE(put_answer(g.app, "texte"));
    EXPECT_TRUE(g.clipboard.primary_writes.empty());
}

TEST(Terminals, NoCopyChordGoesToAPrimaryTerminalThatCameToTheFront)
{
    // The capture began in an ordinary window; xterm is in front by the time
    // the main thread sends the keys.
    Fixture f;
    f.clipboard.set("user text");
    auto job = std::async(std::launch::async, [&] { return capture_selection(f.app); });
    ASSERT_TRUE(eventually([&] { return f.shell.posted_count() == 1; }));
    f.foreground.set_class(xterm);
    EXPECT_EQ(f.shell.run_posted(), 1u);
    ASSERT_EQ(job.wait_for(30s), std::future_status::ready);
    auto selection = job.get();
    EXPECT_EQ(selection, std::nullopt);
    EXPECT_TRUE(f.keys.log().empty());
    EXPECT_EQ(f.clipboard.current(), std::optional<std::string>("user text"));
}
