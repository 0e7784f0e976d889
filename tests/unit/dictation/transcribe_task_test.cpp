/*
 * Runs transcribe_task end to end against the app fakes, with a manual clock and a real
 * thread-pool task runner. It checks the island payloads, the clipboard, the keystrokes, the
 * history store and the busy flag after each job. Wrapper fakes give control: GatedTransport holds
 * an upload so the label timer can fire, and the Throwing fakes raise from one step. run()
 * executes the task on an async worker while the test thread serves posted work. TearDown requires
 * every label timer to end by itself once its dictation ends.
 */
#include "core/base64url.hpp"
#include "dictation/island_events.hpp"
#include "dictation/transcribe_task.hpp"
#include "service/history_store.hpp"
#include "service/protocol.hpp"
#include "service/session_token.hpp"
#include "support/app_with_fakes.hpp"
#include "support/gate.hpp"
#include "support/temp_dir.hpp"
#include "support/eventually.hpp"

#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace oryn;
using namespace std::chrono_literals;
using oryn::testing::eventually;

namespace {

// Holds every request at its gate until the test opens it, so the upload can
// be made to outlast the label timer.
class GatedTransport final : public platform::HttpTransport {
public:
    // Holds a reference to the inner transport, which must outlive this wrapper; the tests keep
    // both on the stack of one test.
    explicit GatedTransport(platform::HttpTransport& inner)
        : m_inner(inner)
    {
    }
    Result<platform::HttpResponse, platform::TransportError> send(platform::HttpRequest const& request) override
    {
        // The worker blocks here until the test opens the gate; gate.wait_for_waiters lets the
        // test learn that an upload has reached this point.
        gate.wait();
        return m_inner.send(request);
    }

    oryn::testing::Gate gate;

private:
    platform::HttpTransport& m_inner;
};

// Fakes whose one operation throws, standing for a fault deep inside a step.
class ThrowingTransport final : public platform::HttpTransport {
public:
    Result<platform::HttpResponse, platform::TransportError> send(platform::HttpRequest const&) override
    {
        // Throws instead of returning a TransportError, so the task's exception path is exercised
        // rather than its error path.
        throw std::runtime_error("transport fault");
    }
};

class ThrowingClipboard final : public platform::Clipboard {
public:
    // Reads succeed with no text and save yields a null pointer; only the writes and restore
    // throw.
    Result<std::optional<std::string>> read_text() override { return std::optional<std::string>(); }
    Result<void> write_text(std::string const&) override { throw std::runtime_error("clipboard fault"); }
    Result<std::optional<std::string>> read_primary() override { return std::optional<std::string>(); }
    Result<void> write_primary(std::string const&) override { throw std::runtime_error("clipboard fault"); }
    Result<std::unique_ptr<platform::SavedClipboard>> save() override
    {
        return std::unique_ptr<platform::SavedClipboard>();
    }
    Result<void> restore(platform::SavedClipboard const&) override { throw std::runtime_error("clipboard fault"); }
};

// The clock of the history entry's time stamp fails; sleeps and waits still
// follow the test's manual clock.
class ThrowingWallClock final : public Clock {
public:
    explicit ThrowingWallClock(Clock& inner)
        : m_inner(inner)
    {
    }
    // Only the wall-clock reading throws; the steady-time calls forward, so the label timer keeps
    // working.
    std::int64_t unix_millis() override { throw std::runtime_error("clock fault"); }
    std::chrono::steady_clock::time_point now() override { return m_inner.now(); }
    void sleep_for(std::chrono::milliseconds duration) override { m_inner.sleep_for(duration); }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, TimePoint deadline,
        std::function<bool()> const& done) override
    {
        return m_inner.wait_until(lock, changed, deadline, done);
    }

private:
    Clock& m_inner;
};

// The output starts with a line feed and contains a CRLF. The tests expect the paste to turn the
// CRLF into a plain line feed, and the done preview to be "  Bonjour tout le monde" with its
// indent kept.
std::string const answer_json
    = R"({"id":41,"transcript":"bonjour","mode":"dictation","title":"Note","output":"\n  Bonjour tout le monde\r\nsuite"})";

std::string island(std::string state, std::optional<std::string> label, bool sound = true)
{
    // Built with the production serializer, so the expected strings match whatever field order and
    // escaping it uses; sound defaults to true as in the thinking events.
    IslandPayload payload;
    payload.state = std::move(state);
    payload.label = std::move(label);
    payload.sound = sound;
    return serialize_island_payload(payload);
}

std::string done(std::string label, std::string preview, bool pasted)
{
    IslandPayload payload;
    // The done event is expected always to carry sound false.
    payload.state = "done";
    payload.label = std::move(label);
    payload.preview = std::move(preview);
    payload.pasted = pasted;
    payload.sound = false;
    return serialize_island_payload(payload);
}

class TranscribeTask : public ::testing::Test, public oryn::testing::AppWithFakes<fakes::ManualClock> {
public:
    void SetUp() override
    {
        app.config.app_id = "app.oryn.test.transcribe";
        app.config.service_url = "https://dictation.test";
        // The history store lives under the temporary root, so each test starts with an empty
        // history.
        app.config.data_dir = root / "data";
        // The fixture owns the runner and app.tasks only borrows it; pools_end destroys it, so a
        // test that calls pools_end must create a new one before running again.
        runner = make_thread_pool_runner();
        app.tasks = runner.get();
        ASSERT_TRUE(store_token(app, "secret-token"));
        // Preset so the failure tests can prove the clipboard was left untouched.
        clipboard.set("what the user had");
    }

    void TearDown() override { EXPECT_TRUE(pools_end()) << "a label timer outlived its dictation"; }

    // Ends the pools with the clock stopped, which only works once every
    // label timer has ended by itself. False when one still waits after a
    // generous bound; the clock is then moved on until it has run out, so
    // that the test can end.
    bool pools_end()
    {
        // Destroying the runner waits for its threads; doing this on an async thread is what
        // allows a bounded wait.
        auto ended = std::async(std::launch::async, [&] { runner.reset(); });
        if (ended.wait_for(30s) == std::future_status::ready)
            return true;
        // Each advance wakes any timer still sleeping on the manual clock, until the pool can
        // finish.
        while (ended.wait_for(1ms) != std::future_status::ready)
            clock.advance(1h);
        return false;
    }

    // Runs the task on a worker while this thread serves the posted key chords.
    void run(TranscribeJob job)
    {
        auto finished = std::async(
            std::launch::async, [&, job = std::move(job)]() mutable { transcribe_task(std::move(job), timings); });
        while (finished.wait_for(1ms) != std::future_status::ready)
            shell.run_posted();
        // get() rethrows an exception raised inside transcribe_task; the fault test relies on this
        // with EXPECT_ANY_THROW.
        finished.get();
    }

    TranscribeJob job(std::optional<std::string> title = "Editor — notes.txt")
    {
        return TranscribeJob { &app, std::string("RIFF-wav-bytes"), std::move(title) };
    }

    oryn::testing::TempDir root { "oryn-transcribe" };
    std::unique_ptr<TaskRunner> runner;
    // Keystroke pauses of zero never block on the manual clock; the label
    // timer's 2200 ms only runs out when the test advances it.
    TranscribeTimings timings { .label_delay = 2200ms,
        .keystrokes = { .main_thread_wait = 2000ms, .copy_wait = 0ms, .before_paste = 0ms } };
};

}

TEST(DoneLabel, OnlyExactCommandShowsTheTitle)
{
    // Only the exact mode "command" shows the title; a different case, a plural, an empty mode or
    // a trailing space all give "".
    EXPECT_EQ(done_label("command", "Résumé"), "Résumé");
    for (char const* mode : { "Command", "commands", "dictation", "", "command " })
        EXPECT_EQ(done_label(mode, "Résumé"), "") << mode;
}

TEST_F(TranscribeTask, QuickAnswerIsPastedStoredAndShown)
{
    http.reply(200, answer_json);
    clock.set_unix_millis(1'765'000'000'123);
    run(job());

    EXPECT_EQ(shell.payloads("island"),
        (std::vector<std::string> { island("thinking", "Transcription…"), done("", "  Bonjour tout le monde", true) }));
    // What is pasted has plain line feeds; the history keeps the answer as it came.
    EXPECT_EQ(clipboard.current(), std::optional<std::string>("\n  Bonjour tout le monde\nsuite"));
    // The paste is Ctrl+V followed by releasing every key.
    EXPECT_EQ(keys.log(), (std::vector<std::string> { "ctrl down", "v click", "ctrl up", "release all:" }));

    auto history = load_history(app);
    ASSERT_EQ(history.size(), 1u);
    // The fields in order are id, the output as received (CRLF kept), title, mode, the job's
    // window title and the clock's unix millis.
    EXPECT_EQ(history[0],
        (Item {
            41, "\n  Bonjour tout le monde\r\nsuite", "Note", "dictation", "Editor — notes.txt", 1'765'000'000'123 }));
    auto events = shell.events();
    auto updated = std::find_if(events.begin(), events.end(), [](auto& e) { return e.name == "history-updated"; });
    ASSERT_NE(updated, events.end());
    EXPECT_EQ(updated->window, "main");
    EXPECT_EQ(updated->payload, "null");
    EXPECT_EQ(events.back().name, "island") << "history-updated comes before the final event";
    EXPECT_FALSE(app.shared.busy.load());

    // Cancelled, the label timer ends at once and stays silent.
    EXPECT_TRUE(pools_end()) << "the cancelled label timer still waits";
    EXPECT_EQ(shell.payloads("island").size(), 2u);

    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "RIFF-wav-bytes");
}

TEST_F(TranscribeTask, SlowAnswerSwitchesTheLabelOnce)
{
    GatedTransport held(http);
    app.platform.http = &held;
    http.reply(200, R"({"id":7,"transcript":"t","mode":"command","title":"Résumé","output":"fait"})");

    // The task runs without run(), because the test thread must step the clock while the upload is
    // held.
    auto finished = std::async(std::launch::async, [&] { transcribe_task(job(), timings); });
    // Waiting for the gate and then for a sleeper ensures the upload started before the 2200 ms
    // timer began waiting.
    ASSERT_TRUE(held.gate.wait_for_waiters(1));
    // The timer waits on the clock, which only ends the wait once it has been
    // moved past its deadline: 2200 ms after the upload began, not sooner.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(clock.waits(), (std::vector<std::chrono::milliseconds> { 2200ms }));
    EXPECT_EQ(shell.payloads("island").size(), 1u);
    // Advancing exactly 2200 ms lets the timer emit the second "thinking" label while the upload
    // is still held.
    clock.advance(2200ms);
    ASSERT_TRUE(eventually([&] { return shell.payloads("island").size() >= 2; }));
    held.gate.open();
    while (finished.wait_for(1ms) != std::future_status::ready)
        shell.run_posted();

    EXPECT_EQ(shell.payloads("island"),
        (std::vector<std::string> {
            island("thinking", "Transcription…"), island("thinking", "Rédaction…"), done("Résumé", "fait", true) }));
}

TEST_F(TranscribeTask, FailedUploadShowsTheMessageAndTouchesNothing)
{
    struct Case {
        char const* name;
        std::function<void(TranscribeTask&)> script;
        std::string message;
    };
    // Each case expects exactly two island events (thinking, then error with the mapped message),
    // no history entry, the clipboard unchanged and busy cleared.
    for (auto const& [name, script, message] : std::initializer_list<Case> {
             { "server error", [](auto& t) { t.http.reply(500, ""); },
                 "Erreur du serveur (500 Internal Server Error)." },
             { "unreadable", [](auto& t) { t.http.reply(200, R"({"id":1})"); }, "Réponse illisible du serveur." },
             { "unreachable", [](auto& t) { t.http.fail(platform::TransportFailure::Connect); },
                 "Serveur injoignable." },
             { "signed out", [](auto& t) { delete_token(t.app); }, "Connecte-toi d'abord dans Oryn." },
         }) {
        // Events are cleared per case so that each case's island list stands alone.
        shell.clear_events();
        script(*this);
        std::size_t requests_before = http.requests().size();
        run(job());
        EXPECT_EQ(shell.payloads("island"),
            (std::vector<std::string> { island("thinking", "Transcription…"), island("error", message) }))
            << name;
        EXPECT_TRUE(shell.payloads("history-updated").empty()) << name;
        EXPECT_TRUE(load_history(app).empty()) << name;
        EXPECT_EQ(clipboard.current(), std::optional<std::string>("what the user had")) << name;
        EXPECT_FALSE(app.shared.busy.load()) << name;
        // When signed out, the task stops before any request is made.
        if (std::string(name) == "signed out") {
            EXPECT_EQ(http.requests().size(), requests_before) << "no request without a token";
        }
    }
    // Checked after all four cases, so no failure path ever typed a key.
    EXPECT_TRUE(keys.log().empty());
}

TEST_F(TranscribeTask, JobArrivingWhileBusyIsDropped)
{
    // A job that arrives while busy emits nothing and sends nothing, and leaves the flag as it
    // found it.
    app.shared.busy.store(true);
    http.reply(200, answer_json);
    run(job());
    EXPECT_TRUE(shell.events().empty());
    EXPECT_TRUE(http.requests().empty());
    EXPECT_TRUE(app.shared.busy.load()) << "the running task owns the flag";
}

TEST_F(TranscribeTask, ClipboardRefusedMeansNoPasteButTheEntryIsKept)
{
    http.reply(200, answer_json);
    // The failed clipboard write skips the paste keys, reports pasted false, and still stores and
    // announces the history entry; a nullopt title is stored as a nullopt app.
    clipboard.fail_writes = true;
    run(job(std::nullopt));
    EXPECT_TRUE(keys.log().empty());
    EXPECT_EQ(shell.payloads("island").back(), done("", "  Bonjour tout le monde", false));
    auto history = load_history(app);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].app, std::nullopt);
    EXPECT_EQ(shell.payloads("history-updated").size(), 1u);
}

TEST_F(TranscribeTask, SelectionIsCapturedBeforeTheUploadWhenAllowed)
{
    // With useSelection on, Ctrl+C runs before the upload. The fake keyboard simulates the front
    // app copying, and the selection, spaces included, goes into the X-Dictation header.
    app.shared.settings.lock()->useSelection = true;
    http.reply(200, answer_json);
    // The application in front answers Ctrl+C by copying its selection.
    keys.on_step = [&](std::string const& step) {
        if (step == "c click")
            clipboard.set(" la phrase choisie ");
    };
    run(job());
    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    std::string expected = dictation_header("Editor — notes.txt", " la phrase choisie ");
    auto header = std::find_if(
        requests[0].headers.begin(), requests[0].headers.end(), [](auto const& h) { return h.first == "X-Dictation"; });
    ASSERT_NE(header, requests[0].headers.end());
    EXPECT_EQ(header->second, expected);
    // Ctrl+C, then Ctrl+V.
    EXPECT_EQ(keys.log(),
        (std::vector<std::string> {
            "ctrl down", "c click", "ctrl up", "release all:", "ctrl down", "v click", "ctrl up", "release all:" }));
}

TEST_F(TranscribeTask, WithoutSelectionNoKeystrokeComesBeforeTheUpload)
{
    GatedTransport held(http);
    app.platform.http = &held;
    http.reply(200, answer_json);
    auto finished = std::async(std::launch::async, [&] { transcribe_task(job(), timings); });
    ASSERT_TRUE(held.gate.wait_for_waiters(1));
    // With the upload held, nothing has been posted to the main thread and no key pressed, so no
    // copy step precedes the upload when useSelection is off.
    EXPECT_EQ(shell.posted_count(), 0u);
    EXPECT_TRUE(keys.log().empty());
    held.gate.open();
    while (finished.wait_for(1ms) != std::future_status::ready)
        shell.run_posted();
    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto header = std::find_if(
        requests[0].headers.begin(), requests[0].headers.end(), [](auto const& h) { return h.first == "X-Dictation"; });
    ASSERT_NE(header, requests[0].headers.end());
    EXPECT_EQ(header->second, dictation_header("Editor — notes.txt", std::nullopt));
}

TEST_F(TranscribeTask, ClockBefore1970StoresZero)
{
    http.reply(200, answer_json);
    // A negative unix time is stored as 0 in the history entry.
    clock.set_unix_millis(-5000);
    run(job());
    auto history = load_history(app);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].at, 0);
}

TEST_F(TranscribeTask, AFaultInAnyStepStillReleasesBusyAndTheLabelTimer)
{
    ThrowingTransport throwing_transport;
    ThrowingClipboard throwing_clipboard;
    ThrowingWallClock throwing_clock(clock);
    struct Case {
        char const* name;
        std::function<void()> inject;
    };
    // Each case makes one step throw: the upload, the clipboard write or the history time stamp.
    for (auto const& [name, inject] : std::initializer_list<Case> {
             { "upload", [&] { app.platform.http = &throwing_transport; } },
             { "clipboard", [&] { app.platform.clipboard = &throwing_clipboard; } },
             { "history entry", [&] { app.clock = &throwing_clock; } },
         }) {
        // The real fakes are restored on every pass before one fault is injected, so earlier cases
        // cannot leak into later ones.
        app.platform.http = &http;
        app.platform.clipboard = &clipboard;
        app.clock = &clock;
        http.reply(200, answer_json);
        inject();
        shell.clear_events();

        EXPECT_ANY_THROW(run(job())) << name;
        // busy must be cleared even though the task left by an exception.
        EXPECT_FALSE(app.shared.busy.load()) << name;
        // The timer was cancelled on the way out: it ends with the clock
        // stopped, and no "Rédaction…" came.
        EXPECT_TRUE(pools_end()) << name;
        // pools_end destroyed the runner, so a fresh pool is needed before the next case runs.
        runner = make_thread_pool_runner();
        app.tasks = runner.get();
        for (auto const& payload : shell.payloads("island"))
            EXPECT_EQ(payload.find("Rédaction"), std::string::npos) << name;
    }

    // The next dictation goes through as usual.
    app.platform.http = &http;
    app.platform.clipboard = &clipboard;
    app.clock = &clock;
    http.reply(200, answer_json);
    shell.clear_events();
    run(job());
    ASSERT_FALSE(shell.payloads("island").empty());
    EXPECT_EQ(shell.payloads("island").back(), done("", "  Bonjour tout le monde", true));
}
