#include "dictation/selection.hpp"

#include "app/app.hpp"
#include "core/unicode.hpp"
#include "platform/clipboard.hpp"
#include "platform/key_simulator.hpp"
#include "platform/shell.hpp"

#include <memory>

namespace oryn {

namespace {

std::optional<std::string> read_clipboard(App& app)
{
    auto text = app.platform.clipboard->read_text();
    if (!text)
        return std::nullopt;
    return *text;
}

// Posts the chord to the main thread and waits for its answer; false when the
// shell refuses, the answer is late, or the chord failed.
bool run_chord(App& app, char32_t character, std::chrono::milliseconds wait)
{
    auto [sender, receiver] = OneShot<bool>::make();
    auto shared_sender = std::make_shared<OneShot<bool>::Sender>(std::move(sender));
    bool posted = app.platform.shell->post(
        [&app, shared_sender, character] { send_ctrl_chord(app, std::move(*shared_sender), character); });
    if (!posted)
        return false;
    // Once posted, the closure owns the only sender: dropping it unrun closes
    // the channel and ends the wait early.
    shared_sender.reset();
    return receiver.wait_for(wait).value_or(false);
}

}

void send_ctrl_chord(App& app, OneShot<bool>::Sender reply, char32_t character)
{
    bool sent = false;
    if (auto strokes = app.platform.keys->create()) {
        auto& keys = **strokes;
        sent = keys.control(platform::KeyDirection::Press) && keys.character(character, platform::KeyDirection::Click)
            && keys.control(platform::KeyDirection::Release);
        // Destroying the simulator here releases whatever a failed step left down.
    }
    reply.send(sent);
}

std::optional<std::string> capture_selection(App& app, KeystrokeTimings const& timings)
{
    auto& clipboard = *app.platform.clipboard;
    std::optional<std::string> saved = read_clipboard(app);
    (void)clipboard.write_text(std::string(selection_marker));

    auto restore = [&] { (void)clipboard.write_text(saved.value_or(std::string())); };

    if (!run_chord(app, U'c', timings.main_thread_wait)) {
        restore();
        return std::nullopt;
    }

    app.clock->sleep_for(timings.after_copy);
    std::optional<std::string> copied = read_clipboard(app);
    restore();

    if (!copied || *copied == selection_marker || unicode::is_blank(*copied))
        return std::nullopt;
    return copied;
}

bool paste_keystroke(App& app, KeystrokeTimings const& timings)
{
    app.clock->sleep_for(timings.before_paste);
    return run_chord(app, U'v', timings.main_thread_wait);
}

}
