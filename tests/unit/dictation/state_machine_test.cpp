/*
 * Drives the dictation start and stop logic through its shortcut and hook entry points, with fakes
 * standing in for the recorder thread and the transcription hand-off. After each run it checks the
 * island events, the jobs handed off, how many recorders started and whether a recording is still
 * open. A global Recorded, guarded by its mutex, carries the plan that each fake recorder reads as
 * it starts, and collects every job the transcribe seam receives. The fixture resets that global
 * and installs both seams before connecting the shortcut handler. EventTable rows replay trigger
 * sequences, and the single tests cover busy state, sign-out, job content, threading, lock freedom
 * during emits and window-title trimming.
 */
#include "core/json_value.hpp"
#include "dictation/dictation_seams.hpp"
#include "dictation/state_machine.hpp"
#include "dictation/transcribe_job.hpp"
#include "service/session_token.hpp"
#include "support/app_with_fakes.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace oryn {
namespace {

// How the next recorder threads behave.
struct RecorderPlan {
    // Opens reports readiness and then blocks until stopped, Fails sends the error text, and
    // DiesSilently returns at once so ready_tx is destroyed without ever sending.
    enum class Kind { Opens, Fails, DiesSilently } kind = Kind::Opens;
    std::string error; // Fails: the text it reports
    // 32000 samples at 16000 Hz is two seconds, well above the 0.4 s floor that the table rows
    // probe with samples_at(6400, 16000).
    std::size_t samples = 32000; // Opens: samples captured before the stop
    std::uint32_t sample_rate = 16000;
};

// Touched by the test thread, the recorder threads and the transcribe seam, so every read and
// write below takes mutex first.
struct Recorded {
    std::mutex mutex;
    RecorderPlan plan;
    // started counts fake recorder runs; jobs collects each TranscribeJob passed to
    // seams.transcribe until jobs() takes them.
    int started = 0;
    std::vector<TranscribeJob> jobs;
};

// Reset by each StateMachine constructor, so counts and jobs never carry over from an earlier
// test.
Recorded g_recorded;

void fake_recorder(RecorderArgs args)
{
    // The plan is copied under the lock, so a later plan() call cannot change what a thread that
    // is already running does.
    RecorderPlan plan;
    {
        std::lock_guard guard(g_recorded.mutex);
        plan = g_recorded.plan;
        ++g_recorded.started;
    }
    switch (plan.kind) {
    case RecorderPlan::Kind::Fails:
        args.ready_tx.send(fail(plan.error));
        return;
    case RecorderPlan::Kind::DiesSilently:
        return; // the sender goes away unsent
    case RecorderPlan::Kind::Opens:
        // The rate and samples are stored before ready_tx fires, so they are in place by the time
        // the start side learns that the recorder opened.
        args.sample_rate->store(plan.sample_rate);
        args.samples->lock()->assign(plan.samples, std::int16_t { 100 });
        args.ready_tx.send({});
        // Blocks until the stop side either sends or drops its sender;
        // ReleasingTheStopSenderEndsTheRecorderLikeAStop relies on the drop ending this wait too.
        args.stop_rx->wait();
        return;
    }
}

// Reduces an island payload to "state label". For example, {"state":"error","label":"Micro : x"}
// gives "error Micro : x". A missing or non-string state gives "?", a missing label adds nothing,
// and an unparsable payload is returned with a prefix so that the comparison fails visibly.
std::string island_line(std::string const& payload)
{
    auto value = json::parse(payload);
    if (!value)
        return "unparsable: " + payload;
    auto const* state = value->find("state");
    auto const* label = value->find("label");
    std::string line = state && state->is_string() ? state->text : "?";
    if (label && label->is_string())
        line += " " + label->text;
    return line;
}

// Every test starts signed in, with the foreground title "Document — Éditeur", the default
// recorder plan and zeroed counters.
class StateMachine : public ::testing::Test, protected testing::AppWithFakes<> {
protected:
    StateMachine()
    {
        app.config.app_id = "app.oryn.test";
        // The token is stored under the same app id set just above, so the start path finds the
        // user signed in; remove_token takes it away.
        credentials.put("app.oryn.test", "session", encode_token("session-token"));
        foreground.set_title("Document — Éditeur");
        {
            std::lock_guard guard(g_recorded.mutex);
            g_recorded.plan = {};
            g_recorded.started = 0;
            g_recorded.jobs.clear();
        }
        // Both seams and app.dictation are set before connect_shortcut_handler, so the first chord
        // already reaches the fakes.
        seams.recorder_body = fake_recorder;
        seams.transcribe = [](TranscribeJob job) {
            std::lock_guard guard(g_recorded.mutex);
            g_recorded.jobs.push_back(std::move(job));
        };
        app.dictation = &seams;
        connect_shortcut_handler(app);
    }
    // Ends any recording a test left open, which releases a fake recorder still blocked on
    // stop_rx.
    ~StateMachine() override
    {
        // Never leave a recorder thread behind.
        set_mode("hold");
        stop_dictation(app);
    }

    void plan(RecorderPlan next)
    {
        std::lock_guard guard(g_recorded.mutex);
        g_recorded.plan = std::move(next);
    }
    void set_mode(std::string mode) { app.shared.settings.lock()->mode = std::move(mode); }
    // A recording counts as open exactly while the recorder slot holds a stop sender.
    bool recording() { return static_cast<bool>(app.shared.recorder.lock()->stop_tx); }
    int recorders_started()
    {
        std::lock_guard guard(g_recorded.mutex);
        return g_recorded.started;
    }
    // Runs the spawned hand-offs and returns the jobs they received.
    std::vector<TranscribeJob> jobs()
    {
        // Hand-offs are spawned as tasks, so they must run before the seam has pushed anything
        // into g_recorded.jobs.
        tasks.run_all();
        std::lock_guard guard(g_recorded.mutex);
        return std::move(g_recorded.jobs);
    }
    std::vector<std::string> island()
    {
        std::vector<std::string> lines;
        for (auto const& payload : shell.payloads("island"))
            lines.push_back(island_line(payload));
        return lines;
    }
    // Fires the fixed chord through the fake hot-key registry with the given pressed or released
    // state.
    void chord(platform::ShortcutState state) { hot_keys.fire(platform::Chord { 3, "Space" }, state); }
    // Another tool takes the stored token away.
    void remove_token() { credentials.remove("app.oryn.test", "session"); }

    DictationSeams seams;
};

// One trigger action of a scenario.
enum class Act { ChordDown, ChordUp, SoloDown, SoloUp, SoloCancel, SoloOther };

// One table row: the trigger mode, the recorder plan, the acts to replay, then the expected island
// lines, job count, recorders started, and whether a recording is still open.
struct Scenario {
    char const* name;
    std::string mode;
    RecorderPlan recorder;
    std::vector<Act> acts;
    std::vector<std::string> island;
    std::size_t jobs;
    int recorders;
    bool recording_after;
};

class EventTable : public StateMachine, public ::testing::WithParamInterface<Scenario> { };

TEST_P(EventTable, GivesTheIslandEventsAndHandOffs)
{
    // The acts are replayed in order and every expectation is checked only after the last act.
    auto const& s = GetParam();
    set_mode(s.mode);
    plan(s.recorder);
    for (Act act : s.acts) {
        switch (act) {
        case Act::ChordDown:
            chord(platform::ShortcutState::Pressed);
            break;
        case Act::ChordUp:
            chord(platform::ShortcutState::Released);
            break;
        case Act::SoloDown:
            on_hook_event(app, solo_event_pressed);
            break;
        case Act::SoloUp:
            on_hook_event(app, solo_event_released);
            break;
        case Act::SoloCancel:
            on_hook_event(app, solo_event_cancelled);
            break;
        case Act::SoloOther:
            // 7 matches none of the named solo events; the any_other_value_cancels row expects it
            // to cancel like solo_event_cancelled.
            on_hook_event(app, 7);
            break;
        }
    }
    EXPECT_EQ(island(), s.island);
    // jobs() first runs the pending tasks, so a hand-off spawned by the last act is counted.
    EXPECT_EQ(jobs().size(), s.jobs);
    EXPECT_EQ(recorders_started(), s.recorders);
    EXPECT_EQ(recording(), s.recording_after);
}

using enum Act;
RecorderPlan const opens {};
// For example, samples_at(6400, 16000) and samples_at(19200, 48000) both describe exactly 0.4 s of
// audio.
RecorderPlan samples_at(std::size_t n, std::uint32_t rate)
{
    return RecorderPlan { .samples = n, .sample_rate = rate };
}

// Row hold_press_release_hands_off reads: in hold mode, down then up gives one "listening", one
// job, one recorder and no open recording. The rows also show that toggle ignores release, that
// "Toggle" and "" act as hold, that a failed start lets the next press start a second recorder,
// and that 6399 samples at 16000 Hz, just under 0.4 s, is dropped with "idle".
INSTANTIATE_TEST_SUITE_P(Rows, EventTable,
    ::testing::Values(Scenario { "hold_press_release_hands_off", "hold", opens, { ChordDown, ChordUp }, { "listening" },
                          1, 1, false },
        Scenario { "hold_second_press_while_recording_is_ignored", "hold", opens, { ChordDown, ChordDown },
            { "listening" }, 0, 1, true },
        Scenario { "release_without_recording_does_nothing", "hold", opens, { ChordUp, SoloUp }, {}, 0, 0, false },
        Scenario { "toggle_release_is_ignored_next_press_stops", "toggle", opens, { ChordDown, ChordUp },
            { "listening" }, 0, 1, true },
        Scenario { "toggle_second_press_stops", "toggle", opens, { ChordDown, ChordUp, ChordDown, ChordUp },
            { "listening" }, 1, 1, false },
        Scenario {
            "capital_toggle_behaves_as_hold", "Toggle", opens, { ChordDown, ChordUp }, { "listening" }, 1, 1, false },
        Scenario { "empty_mode_behaves_as_hold", "", opens, { SoloDown, SoloUp }, { "listening" }, 1, 1, false },
        Scenario { "solo_press_release_hands_off", "hold", opens, { SoloDown, SoloUp }, { "listening" }, 1, 1, false },
        Scenario { "solo_cancel_drops_the_recording", "hold", opens, { SoloDown, SoloCancel, SoloUp },
            { "listening", "idle" }, 0, 1, false },
        Scenario {
            "any_other_value_cancels", "toggle", opens, { SoloDown, SoloOther }, { "listening", "idle" }, 0, 1, false },
        Scenario { "cancel_without_recording_sends_nothing", "hold", opens, { SoloCancel }, {}, 0, 0, false },
        Scenario { "recorder_error_text_is_shown_unchanged", "hold",
            RecorderPlan { .kind = RecorderPlan::Kind::Fails, .error = "Aucun micro trouvé." }, { ChordDown, ChordUp },
            { "error Aucun micro trouvé." }, 0, 1, false },
        Scenario { "recorder_that_dies_silently", "hold", RecorderPlan { .kind = RecorderPlan::Kind::DiesSilently },
            { ChordDown, ChordUp }, { "error Micro indisponible." }, 0, 1, false },
        Scenario { "next_press_after_a_failed_start_tries_again", "toggle",
            RecorderPlan { .kind = RecorderPlan::Kind::Fails, .error = "Micro : boom" }, { ChordDown, ChordDown },
            { "error Micro : boom", "error Micro : boom" }, 0, 2, false },
        Scenario { "exactly_0_4_s_is_transcribed", "hold", samples_at(6400, 16000), { ChordDown, ChordUp },
            { "listening" }, 1, 1, false },
        Scenario { "just_under_0_4_s_is_dropped", "hold", samples_at(6399, 16000), { ChordDown, ChordUp },
            { "listening", "idle" }, 0, 1, false },
        Scenario { "48_khz_reduced_to_0_4_s_is_transcribed", "hold", samples_at(19200, 48000), { SoloDown, SoloUp },
            { "listening" }, 1, 1, false },
        Scenario { "empty_recording_is_dropped", "toggle", samples_at(0, 16000), { SoloDown, SoloDown },
            { "listening", "idle" }, 0, 1, false }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(StateMachine, BusyIgnoresEveryPressSilently)
{
    // With busy set, presses emit nothing, start no recorder, never touch credentials and never
    // query the foreground window, so the busy check comes before all of these.
    app.shared.busy.store(true);
    chord(platform::ShortcutState::Pressed);
    on_hook_event(app, solo_event_pressed);
    chord(platform::ShortcutState::Released);
    EXPECT_TRUE(shell.events().empty());
    EXPECT_EQ(recorders_started(), 0);
    EXPECT_TRUE(credentials.calls().empty());
    EXPECT_EQ(foreground.queries, 0);
}

TEST_F(StateMachine, ToggleStopWorksEvenWhileBusy)
{
    // The second press stops and hands off one job even though busy is set. The third press, made
    // while busy, starts nothing, leaving one recorder and one "listening".
    set_mode("toggle");
    chord(platform::ShortcutState::Pressed);
    app.shared.busy.store(true);
    chord(platform::ShortcutState::Pressed);
    EXPECT_EQ(jobs().size(), 1u);
    chord(platform::ShortcutState::Pressed); // a third press during the transcription
    EXPECT_EQ(island(), std::vector<std::string> { "listening" });
    EXPECT_EQ(recorders_started(), 1);
}

TEST_F(StateMachine, SignedOutShowsTheErrorAndTheMainWindow)
{
    // Without a token, the start shows the error and brings up the main window. It returns before
    // querying the foreground window or starting a recorder.
    remove_token();
    chord(platform::ShortcutState::Pressed);
    chord(platform::ShortcutState::Released);
    EXPECT_EQ(island(), std::vector<std::string> { "error Connecte-toi d'abord" });
    auto operations = shell.operations();
    EXPECT_NE(std::find(operations.begin(), operations.end(), "show main"), operations.end());
    EXPECT_NE(std::find(operations.begin(), operations.end(), "focus main"), operations.end());
    EXPECT_EQ(recorders_started(), 0);
    EXPECT_EQ(foreground.queries, 0);
    EXPECT_TRUE(jobs().empty());
}

TEST_F(StateMachine, JobCarriesTheWavAndTheTitleTakenAtTheStart)
{
    // The WAV is a 44-byte header plus 2 bytes per sample, so 16000 samples give 32044 bytes. The
    // title is the one read at the press.
    plan(samples_at(16000, 16000));
    on_hook_event(app, solo_event_pressed);
    foreground.set_title("Another window"); // changes after the start do not count
    on_hook_event(app, solo_event_released);
    auto taken = jobs();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].app, &app);
    EXPECT_EQ(taken[0].active_app, "Document — Éditeur");
    ASSERT_EQ(taken[0].wav.size(), 44u + 2 * 16000);
    EXPECT_EQ(taken[0].wav.substr(0, 4), "RIFF");
    EXPECT_EQ(app.shared.active_app.copy(), "Document — Éditeur");
}

TEST_F(StateMachine, EachStartEmptiesTheSampleBuffer)
{
    // 48000 leftover samples are in the buffer. The expected size 44 + 2 * 8000 shows that only
    // the new recording's 8000 samples reach the WAV.
    app.shared.recorder.lock()->samples->lock()->assign(48000, 5); // left over
    plan(samples_at(8000, 16000));
    on_hook_event(app, solo_event_pressed);
    on_hook_event(app, solo_event_released);
    auto taken = jobs();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].wav.size(), 44u + 2 * 8000);
}

TEST_F(StateMachine, ReleaseOnAnotherThreadStopsTheRecording)
{
    chord(platform::ShortcutState::Pressed);
    ASSERT_TRUE(recording());
    // The release comes from a thread other than the one that pressed, yet it still stops the
    // recording and hands off a job.
    std::thread watcher([&] { chord(platform::ShortcutState::Released); });
    watcher.join();
    EXPECT_FALSE(recording());
    EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(StateMachine, ReleasingTheStopSenderEndsTheRecorderLikeAStop)
{
    std::atomic<bool> ended_by_channel { false };
    // The recorder body counts as ended by the channel only if wait_for returns true before its
    // bound.
    seams.recorder_body = [&](RecorderArgs args) {
        args.ready_tx.send({});
        // Bounded so that a channel that never closes fails instead of hanging.
        ended_by_channel = args.stop_rx->wait_for(std::chrono::seconds(30));
    };
    on_hook_event(app, solo_event_pressed);
    std::optional<std::thread> thread;
    {
        auto slot = app.shared.recorder.lock();
        ASSERT_TRUE(slot->stop_tx);
        slot->stop_tx.reset(); // gone without a stop message
        // The thread is taken out of the slot under the lock and joined outside it, so the fixture
        // destructor finds no thread left to stop.
        thread = std::exchange(slot->thread, std::nullopt);
    }
    ASSERT_TRUE(thread && thread->joinable());
    thread->join();
    EXPECT_TRUE(ended_by_channel.load());
}

TEST_F(StateMachine, StartOffTheMainThreadStopsTheProgram)
{
    // start_dictation aborts with this message when it is called from a thread that is not the
    // main thread.
    EXPECT_DEATH(std::thread([&] { start_dictation(app); }).join(), "start_dictation called off the main thread");
    EXPECT_EQ(recorders_started(), 0);
}

TEST_F(StateMachine, ModeSwitchedToToggleDuringARecordingKeepsIt)
{
    // The mode is read at each event: the press starts in hold, the release after the switch to
    // toggle is ignored, and the next press stops.
    chord(platform::ShortcutState::Pressed);
    set_mode("toggle");
    chord(platform::ShortcutState::Released);
    EXPECT_TRUE(recording());
    chord(platform::ShortcutState::Pressed);
    EXPECT_FALSE(recording());
    EXPECT_EQ(jobs().size(), 1u);
}

TEST_F(StateMachine, IslandSoundFollowsTheSettingAtEachEvent)
{
    // The sound flag is read from the settings at each emit: the first payload carries true and
    // the second, sent after the change, carries false.
    plan(samples_at(100, 16000));
    on_hook_event(app, solo_event_pressed);
    app.shared.settings.lock()->sounds = false;
    on_hook_event(app, solo_event_released);
    auto payloads = shell.payloads("island");
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_NE(payloads[0].find(R"("sound":true)"), std::string::npos);
    EXPECT_NE(payloads[1].find(R"("sound":false)"), std::string::npos);
}

// A shell that checks, at every event, that no thread holds the recorder lock.
class LockProbeShell final : public platform::Shell {
public:
    LockProbeShell(App& app, fakes::FakeShell& inner)
        : m_app(app)
        , m_inner(inner)
    {
    }

    // All other overrides forward unchanged to the wrapped FakeShell; only emit adds the probe.
    bool post(std::function<void()> work) override { return m_inner.post(std::move(work)); }
    bool is_main_thread() const override { return m_inner.is_main_thread(); }
    void emit(std::string_view window, std::string_view event, std::string payload) override
    {
        // A detached prober: if the lock is held, it waits until the caller
        // lets go, which it may only do after this call has returned. The
        // bound is generous, so a slow machine never passes for a held lock;
        // once one has been seen, later events are not probed.
        if (!held_during_emit.load()) {
            // The promise is held by shared_ptr so it stays alive if the detached prober outlives
            // this call.
            auto taken = std::make_shared<std::promise<void>>();
            auto future = taken->get_future();
            std::thread([this, taken] {
                (void)m_app.shared.recorder.lock();
                taken->set_value();
            }).detach();
            // A timeout here means the caller held the recorder lock across emit.
            if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                held_during_emit.store(true);
        }
        m_inner.emit(window, event, std::move(payload));
    }
    bool window_exists(std::string_view label) override { return m_inner.window_exists(label); }
    Result<void> show_window(std::string_view label) override { return m_inner.show_window(label); }
    Result<void> unminimize_window(std::string_view label) override { return m_inner.unminimize_window(label); }
    Result<void> focus_window(std::string_view label) override { return m_inner.focus_window(label); }
    Result<void> hide_window(std::string_view label) override { return m_inner.hide_window(label); }
    Result<void> move_window(std::string_view label, double x, double y) override
    {
        return m_inner.move_window(label, x, y);
    }
    Result<void> set_ignore_mouse(std::string_view label) override { return m_inner.set_ignore_mouse(label); }
    std::optional<platform::MonitorGeometry> primary_monitor() override { return m_inner.primary_monitor(); }
    Result<void> create_web_window(platform::WebWindowOptions const& options) override
    {
        return m_inner.create_web_window(options);
    }
    void exit(int code) override { m_inner.exit(code); }

    // Set once any probe timed out; the test expects it to stay false.
    std::atomic<bool> held_during_emit { false };

private:
    App& m_app;
    fakes::FakeShell& m_inner;
};

TEST_F(StateMachine, EveryIslandEventIsSentWithTheRecorderLockFree)
{
    LockProbeShell probe(app, shell);
    app.platform.shell = &probe;
    // These steps cover each path that emits an island event: start, cancel, a 10-sample recording
    // too short to send, a recorder error and a signed-out start.
    on_hook_event(app, solo_event_pressed); // listening
    on_hook_event(app, solo_event_cancelled); // idle after a cancel
    plan(samples_at(10, 16000));
    on_hook_event(app, solo_event_pressed);
    on_hook_event(app, solo_event_released); // idle after a short recording
    plan(RecorderPlan { .kind = RecorderPlan::Kind::Fails, .error = "Micro : x" });
    on_hook_event(app, solo_event_pressed); // error from the recorder
    remove_token();
    on_hook_event(app, solo_event_pressed); // signed out
    EXPECT_EQ(island(),
        (std::vector<std::string> {
            "listening", "idle", "listening", "idle", "error Micro : x", "error Connecte-toi d'abord" }));
    EXPECT_FALSE(probe.held_during_emit.load());
}

struct TitleCase {
    char const* name;
    std::optional<std::string> raw;
    std::optional<std::string> expected;
};

class WindowTitle : public ::testing::TestWithParam<TitleCase> { };

// recorded_window_title counts UTF-16 code units, not bytes: each "é" is one unit, so 300 are cut
// to 255. An empty title maps to nullopt like a missing one.
TEST_P(WindowTitle, IsCutToTheFirst255CodeUnits)
{
    EXPECT_EQ(recorded_window_title(GetParam().raw), GetParam().expected);
}

// Concatenates unit n times; n of 0 gives an empty string.
std::string repeat(std::string const& unit, std::size_t n)
{
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += unit;
    return out;
}

INSTANTIATE_TEST_SUITE_P(Titles, WindowTitle,
    ::testing::Values(TitleCase { "none", std::nullopt, std::nullopt },
        TitleCase { "empty", std::string(), std::nullopt },
        TitleCase { "short", std::string("Terminal"), std::string("Terminal") },
        TitleCase { "bmp_300_kept_255", repeat("é", 300), repeat("é", 255) },
        TitleCase { "exactly_255", repeat("a", 255), repeat("a", 255) },
        // 127 pairs take 254 units; the cut falls inside the 128th pair.
        TitleCase { "cut_inside_a_pair", repeat("😀", 130), repeat("😀", 127) + "\xEF\xBF\xBD" },
        TitleCase { "ill_formed_bytes",
            std::string("a\xFF"
                        "b"),
            std::string("a\xEF\xBF\xBD"
                        "b") }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(StateMachine, EmptyTitleStoresNoneAndTheJobHasNone)
{
    // An empty foreground title overwrites the stale stored value with nullopt instead of leaving
    // "stale" in place, and the job also carries no title.
    app.shared.active_app.replace(std::string("stale"));
    foreground.set_title(std::string());
    on_hook_event(app, solo_event_pressed);
    on_hook_event(app, solo_event_released);
    EXPECT_EQ(app.shared.active_app.copy(), std::nullopt);
    auto taken = jobs();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].active_app, std::nullopt);
}

}
}
