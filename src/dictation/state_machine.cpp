#include "dictation/state_machine.hpp"

#include "app/app.hpp"
#include "app/main_window.hpp"
#include "app/settings.hpp"
#include "core/main_thread.hpp"
#include "core/unicode.hpp"
#include "dictation/dictation_seams.hpp"
#include "dictation/island_events.hpp"
#include "dictation/recording.hpp"
#include "dictation/transcribe_job.hpp"
#include "platform/foreground_window.hpp"
#include "platform/hot_keys.hpp"
#include "platform/names.hpp"
#include "platform/shell.hpp"
#include "service/session_token.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace oryn {

namespace {

constexpr std::string_view signed_out_text = "Connecte-toi d'abord";
constexpr std::string_view silent_recorder_text = "Micro indisponible.";
constexpr std::size_t max_title_units = 255;

// The shortest recording worth sending, as the 32-bit float nearest to 0.4.
constexpr float min_recording_seconds = 0.4f;
static_assert(min_recording_seconds == 0.4f);

std::function<void(RecorderArgs)> recorder_body(App& app)
{
    if (app.dictation && app.dictation->recorder_body)
        return app.dictation->recorder_body;
    return [](RecorderArgs args) { run_recorder(std::move(args)); };
}

bool is_toggle(App& app)
{
    // Only the exact text selects toggle; "Toggle" or "" behave as hold.
    return settings_snapshot(app).mode == "toggle";
}

bool is_recording(App& app) { return static_cast<bool>(app.shared.recorder.lock()->stop_tx); }

[[noreturn]] void thread_creation_failed()
{
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
}

}

void on_shortcut(App& app, platform::Chord const&, platform::ShortcutState state)
{
    // Only one chord is registered at a time, so which one fired is not looked at.
    if (state == platform::ShortcutState::Pressed)
        on_press(app);
    else
        on_release(app);
}

void connect_shortcut_handler(App& app)
{
    if (!app.platform.hot_keys)
        return;
    app.platform.hot_keys->set_handler(
        [&app](platform::Chord const& chord, platform::ShortcutState state) { on_shortcut(app, chord, state); });
}

void on_hook_event(App& app, SoloEvent event)
{
    switch (event) {
    case solo_event_pressed:
        on_press(app);
        break;
    case solo_event_released:
        on_release(app);
        break;
    default:
        cancel_dictation(app);
        break;
    }
}

void on_press(App& app)
{
    if (is_toggle(app) && is_recording(app)) {
        stop_dictation(app);
        return;
    }
    start_dictation(app);
}

void on_release(App& app)
{
    if (is_toggle(app))
        return;
    stop_dictation(app);
}

void cancel_dictation(App& app)
{
    std::optional<Recording> recording;
    {
        auto slot = app.shared.recorder.lock();
        recording = finish_recording(*slot);
    }
    if (!recording)
        return;
    recording.reset(); // thrown away unread: no upload, no history entry
    set_island(app, names::island_idle, std::nullopt);
}

std::optional<std::string> recorded_window_title(std::optional<std::string> const& raw)
{
    if (!raw)
        return std::nullopt;
    auto units = unicode::to_utf16(unicode::utf8_lossy(*raw));
    if (units.empty())
        return std::nullopt;
    if (units.size() > max_title_units)
        units.resize(max_title_units);
    // A cut through a surrogate pair leaves a lone half, which becomes U+FFFD.
    return unicode::from_utf16_lossy(units);
}

std::optional<std::string> foreground_window_title(App& app)
{
    if (!app.platform.foreground)
        return std::nullopt;
    return recorded_window_title(app.platform.foreground->active_window_title());
}

void start_dictation(App& app)
{
    check_main_thread(app.platform.shell, "start_dictation");
    if (app.shared.busy.load())
        return;
    if (is_recording(app))
        return;
    if (!read_token(app)) {
        set_island(app, names::island_error, std::string(signed_out_text));
        show_main_window(app, std::nullopt);
        return;
    }

    app.shared.active_app.replace(foreground_window_title(app));

    std::optional<std::string> failure;
    {
        // Held until the recorder thread has reported, so that no stop can
        // see a half-started recording. Under it only the sample buffer is taken.
        auto slot = app.shared.recorder.lock();
        slot->samples->lock()->clear();

        // Releasing the sending end closes the channel, which ends the
        // recorder thread's wait just as a stop would.
        auto [stop, stop_rx] = make_stop_channel();
        auto [ready_tx, ready_rx] = ReadyChannel::make();
        RecorderArgs args {
            .ready_tx = std::move(ready_tx),
            .app = &app,
            .stop_rx = std::move(stop_rx),
            .samples = slot->samples,
            .sample_rate = slot->sample_rate,
        };

        std::thread thread;
        try {
            thread = std::thread(recorder_body(app), std::move(args));
        } catch (std::system_error const&) {
            thread_creation_failed();
        }

        auto report = ready_rx.wait();
        if (report && report->has_value()) {
            slot->stop_tx = std::move(stop);
            slot->thread = std::move(thread);
        } else {
            // The thread ends by itself after reporting; nobody waits for it.
            thread.detach();
            failure = report ? report->error().message : std::string(silent_recorder_text);
        }
    }

    if (failure)
        set_island(app, names::island_error, std::move(failure));
    else
        set_island(app, names::island_listening, std::nullopt);
}

void stop_dictation(App& app)
{
    std::optional<Recording> recording;
    {
        auto slot = app.shared.recorder.lock();
        recording = finish_recording(*slot);
    }
    if (!recording)
        return;
    // A NaN duration is not "less than" and goes on to the transcription.
    if (recording->seconds < min_recording_seconds) {
        recording.reset();
        set_island(app, names::island_idle, std::nullopt);
        return;
    }
    auto active_app = app.shared.active_app.copy();
    hand_off_transcription(TranscribeJob {
        .app = &app,
        .wav = std::move(recording->wav),
        .active_app = std::move(active_app),
    });
}

}
