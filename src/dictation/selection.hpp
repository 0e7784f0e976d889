#pragma once

#include "core/clock.hpp"
#include "core/result.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace oryn {

struct App;

// What stands on the clipboard while a capture waits for the copy: if it is
// still there afterwards, the application copied nothing.
inline constexpr std::string_view selection_marker = "\u2063oryn\u2063";

struct KeystrokeTimings {
    // How long the job waits for the user to let go of a trigger's
    // modifiers before it hands the chord over, and how often it looks.
    std::chrono::milliseconds modifier_wait { 1500 };
    std::chrono::milliseconds modifier_poll { 5 };
    // Counted from the hand-over of the chord to the main thread.
    std::chrono::milliseconds main_thread_wait { 2000 };
    // After the copy keystroke the clipboard is read until it no longer holds
    // the marker, every `copy_poll`, for at most `copy_wait`: a busy
    // application takes the clipboard well after the keystroke.
    std::chrono::milliseconds copy_wait { 1000 };
    std::chrono::milliseconds copy_poll { 10 };
    std::chrono::milliseconds before_paste { 60 };
};

// Blocking jobs for the blocking pool: they wait, bounded, until the user has
// let go of the trigger's modifiers, then hand the key chord to the main
// thread and wait a bounded time for its answer.
std::optional<std::string> capture_selection(App& app, KeystrokeTimings const& timings = {});
// Puts the text to paste where the window in front pastes from: the
// clipboard, and PRIMARY too for a terminal that pastes PRIMARY.
Result<void> put_answer(App& app, std::string const& text);
bool paste_keystroke(App& app, KeystrokeTimings const& timings = {});

// The answer to one keystroke request, shared by the blocking job that waits
// for it and the main thread that sends the keys. Keys go out only while the
// job still waits: a request that the main thread reaches after the job gave
// up is dropped unsent, so a late Ctrl+C cannot overwrite the clipboard text
// the capture has just put back, nor a late Ctrl+V paste what was reported as
// not pasted.
class ChordReply {
public:
    // Main thread, before the first key: true when the job still waits.
    bool begin();
    void finish(bool sent);
    // The request will never run (the loop dropped it): the wait ends at once.
    void close();

    // The job's side: the answer, or none when the request was dropped or no
    // answer came within the timeout on the clock. Keys still going out when
    // the time is up count as not sent; their answer is dropped.
    std::optional<bool> wait_for(Clock& clock, std::chrono::milliseconds timeout);

private:
    enum class State { Waiting, Sending, Answered, Closed, GivenUp };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Waiting;
    bool m_sent = false;
};

// On the main thread: sends the copy ('c') or paste ('v') chord that the
// window in front takes, Ctrl+C or Ctrl+V in an ordinary window, and answers
// whether every step went through. Sends nothing when the job has already
// given up, and nothing to a window that takes no keystroke for it.
void send_ctrl_chord(App& app, ChordReply& reply, char32_t character);

}
