#include "dictation/selection.hpp"

#include "app/app.hpp"
#include "core/main_thread.hpp"
#include "core/unicode.hpp"
#include "dictation/key_chords.hpp"
#include "dictation/terminals.hpp"
#include "platform/clipboard.hpp"
#include "platform/foreground_window.hpp"
#include "platform/key_simulator.hpp"
#include "platform/shell.hpp"

#include <algorithm>
#include <memory>

namespace oryn {

namespace {

// What the application's copy put on the clipboard: read at once, and again
// after each pause until it holds text that is neither the marker nor blank,
// or the bound is reached; what the last read found then. An application may
// take the clipboard before it can answer with its text: for a moment it
// offers nothing, or an empty text, so only a selection ends the wait early.
// None when the marker is still there at the bound, or when the clipboard
// cannot be read (an owner that does not answer would otherwise hold every
// poll up for the clipboard's own time-out). The bound is counted both in
// pauses and on the clock, so reads that take long do not stretch it.
std::optional<std::string> wait_for_copy(App& app, KeystrokeTimings const& timings)
{
    auto const deadline = app.clock->now() + timings.copy_wait;
    std::chrono::milliseconds waited { 0 };
    for (;;) {
        auto text = app.platform.clipboard->read_text();
        if (!text)
            return std::nullopt;
        bool copied = *text && **text != selection_marker;
        if (copied && !unicode::is_blank(**text))
            return *text;
        if (waited >= timings.copy_wait || app.clock->now() >= deadline)
            return copied ? *text : std::nullopt;
        auto pause = std::min(timings.copy_poll, timings.copy_wait - waited);
        app.clock->sleep_for(pause);
        waited += pause;
    }
}

std::optional<std::string> primary_selection(App& app)
{
    auto text = app.platform.clipboard->read_primary();
    if (!text || !*text || unicode::is_blank(**text))
        return std::nullopt;
    return *text;
}

// Travels with the posted closure. When the closure is released, run or
// dropped unrun by the loop, the request is closed, so the job never waits on
// an answer that can no longer come.
struct PostedChord {
    explicit PostedChord(std::shared_ptr<ChordReply> reply)
        : reply(std::move(reply))
    {
    }
    PostedChord(PostedChord const&) = delete;
    ~PostedChord() { reply->close(); }

    std::shared_ptr<ChordReply> reply;
};

FrontWindowKeys front_keys(App& app)
{
    if (!app.platform.foreground)
        return FrontWindowKeys::Ordinary;
    return front_window_keys(app.platform.foreground->active_window_class());
}

// A trigger's Shift, Alt or Super still held would turn Ctrl+C into, say,
// Ctrl+Shift+C, which applications read as another command. Right after a
// press that stops a recording the user usually still holds them, a solo
// trigger's own key included, so the chord waits until they are up, for a
// bounded time; what is still held then is dealt with as the keys go out.
void wait_for_modifiers_up(App& app, KeyChord const& chord, KeystrokeTimings const& timings)
{
    auto deadline = app.clock->now() + timings.modifier_wait;
    while (modifiers_in_the_way(chord, app.platform.keys->modifiers_held()) != 0 && app.clock->now() < deadline)
        app.clock->sleep_for(timings.modifier_poll);
}

// Posts the chord to the main thread and waits for its answer; false when the
// shell refuses, the answer is late, or the chord failed.
bool run_chord(App& app, char32_t character, KeystrokeTimings const& timings)
{
    if (auto chord = chord_for(front_keys(app), character))
        wait_for_modifiers_up(app, *chord, timings);
    auto reply = std::make_shared<ChordReply>();
    auto posted = std::make_shared<PostedChord>(reply);
    bool accepted
        = app.platform.shell->post([&app, posted, character] { send_ctrl_chord(app, *posted->reply, character); });
    if (!accepted)
        return false;
    // From here the closure holds the only other share of the request.
    posted.reset();
    return reply->wait_for(*app.clock, timings.main_thread_wait).value_or(false);
}

}

bool ChordReply::begin()
{
    std::lock_guard guard(m_mutex);
    if (m_state != State::Waiting)
        return false;
    m_state = State::Sending;
    return true;
}

void ChordReply::finish(bool sent)
{
    {
        std::lock_guard guard(m_mutex);
        if (m_state != State::Sending)
            return;
        m_sent = sent;
        m_state = State::Answered;
    }
    m_changed.notify_all();
}

void ChordReply::close()
{
    {
        std::lock_guard guard(m_mutex);
        if (m_state != State::Waiting)
            return;
        m_state = State::Closed;
    }
    m_changed.notify_all();
}

std::optional<bool> ChordReply::wait_for(Clock& clock, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    auto settled = [&] { return m_state == State::Answered || m_state == State::Closed; };
    if (!clock.wait_for(lock, m_changed, timeout, settled)) {
        // Not begun, or begun and not finished: either way the job stops
        // waiting here, and whatever the main thread reports later is dropped.
        m_state = State::GivenUp;
        return std::nullopt;
    }
    if (m_state == State::Closed)
        return std::nullopt;
    return m_sent;
}

void send_ctrl_chord(App& app, ChordReply& reply, char32_t character)
{
    check_main_thread(app.platform.shell, "send_ctrl_chord");
    if (!reply.begin())
        return;
    bool sent = false;
    // Looked at again here: the window in front may have changed while the
    // job waited.
    if (auto chord = chord_for(front_keys(app), character)) {
        if (auto strokes = app.platform.keys->create()) {
            sent = send_chord(**strokes, *chord).has_value();
            // Destroying the simulator here releases whatever a failed step left down.
        }
    }
    reply.finish(sent);
}

std::optional<std::string> capture_selection(App& app, KeystrokeTimings const& timings)
{
    // A terminal that owns PRIMARY while text is selected in it gives its
    // selection without any keystroke; it has no copy shortcut to send.
    if (front_keys(app) == FrontWindowKeys::TerminalPrimary)
        return primary_selection(app);

    auto& clipboard = *app.platform.clipboard;
    // Every format the clipboard held, so that an image or rich text copied
    // before the dictation is still there after it. A clipboard that was
    // empty, or could not be read, holds the empty text afterwards.
    auto saved = clipboard.save();
    (void)clipboard.write_text(std::string(selection_marker));

    auto restore = [&] {
        if (saved && *saved)
            (void)clipboard.restore(**saved);
        else
            (void)clipboard.write_text(std::string());
    };

    if (!run_chord(app, U'c', timings)) {
        restore();
        return std::nullopt;
    }

    std::optional<std::string> copied = wait_for_copy(app, timings);
    restore();

    if (!copied || unicode::is_blank(*copied))
        return std::nullopt;
    return copied;
}

Result<void> put_answer(App& app, std::string const& text)
{
    if (auto written = app.platform.clipboard->write_text(text); !written)
        return written;
    // Shift+Insert pastes PRIMARY there, not the clipboard.
    if (front_keys(app) == FrontWindowKeys::TerminalPrimary)
        return app.platform.clipboard->write_primary(text);
    return {};
}

bool paste_keystroke(App& app, KeystrokeTimings const& timings)
{
    app.clock->sleep_for(timings.before_paste);
    return run_chord(app, U'v', timings);
}

}
