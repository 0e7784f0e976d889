#include "dictation/transcribe_task.hpp"

#include "app/app.hpp"
#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/scope_exit.hpp"
#include "dictation/island_events.hpp"
#include "dictation/paste_text.hpp"
#include "dictation/preview_text.hpp"
#include "platform/clipboard.hpp"
#include "platform/names.hpp"
#include "platform/shell.hpp"
#include "service/history_store.hpp"
#include "service/protocol.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace oryn {

namespace {

// Switches the island label to "Rédaction…" once the upload has taken longer
// than the delay. The timer waits on the application's clock for the delay or
// its cancellation, whichever comes first, so a cancelled timer frees its
// thread at once. The switch is sent under the lock that cancel() takes: no
// switch can arrive after the canceller has moved on.
class LabelTimer {
public:
    static std::shared_ptr<LabelTimer> start(App& app, std::chrono::milliseconds delay)
    {
        auto timer = std::make_shared<LabelTimer>();
        // Counted from the upload's start, however late the pool runs the wait.
        Clock::TimePoint const deadline = app.clock->now() + delay;
        app.tasks->spawn_blocking([&app, timer, deadline] {
            std::unique_lock lock(timer->m_mutex);
            if (app.clock->wait_until(lock, timer->m_changed, deadline, [&timer] { return timer->m_cancelled; }))
                return;
            set_island(app, names::island_thinking, "Rédaction…");
        });
        return timer;
    }

    void cancel()
    {
        {
            std::lock_guard guard(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
};

// Runs a blocking job on the blocking pool and waits for its answer; the
// fallback stands in when the job ends without one.
template <class T, class Job> T on_blocking_pool(App& app, T fallback, Job job)
{
    auto [sender, receiver] = OneShot<T>::make();
    auto shared_sender = std::make_shared<typename OneShot<T>::Sender>(std::move(sender));
    app.tasks->spawn_blocking([shared_sender, job = std::move(job)]() mutable { shared_sender->send(job()); });
    shared_sender.reset();
    return receiver.wait().value_or(std::move(fallback));
}

}

std::string done_label(std::string_view mode, std::string_view title)
{
    return mode == "command" ? std::string(title) : std::string();
}

void transcribe_task(TranscribeJob job, TranscribeTimings const& timings)
{
    App& app = *job.app;
    if (app.shared.busy.exchange(true))
        return;
    // Cleared on every way out, a fault inside a step included, after the
    // run's last island event; otherwise every later press would be ignored.
    ScopeExit clear_busy([&app] { app.shared.busy.store(false); });

    set_island(app, names::island_thinking, "Transcription…");

    std::optional<std::string> selection;
    if (settings_snapshot(app).useSelection) {
        selection = on_blocking_pool<std::optional<std::string>>(
            app, std::nullopt, [&app, keystrokes = timings.keystrokes] { return capture_selection(app, keystrokes); });
    }

    auto timer = LabelTimer::start(app, timings.label_delay);
    // Declared after clear_busy, so it runs first: the timer is silenced before
    // busy is cleared, also when the upload itself fails unexpectedly.
    ScopeExit cancel_timer([&timer] { timer->cancel(); });
    auto outcome = upload_dictation(app, std::move(job.wav), "audio/wav", job.active_app, selection);
    timer->cancel();

    if (!outcome) {
        set_island(app, names::island_error, outcome.error().message);
        return;
    }

    Dictation const& answer = *outcome;
    bool pasted = false;
    // What is pasted may hold no control character that a terminal would act
    // on; the history keeps the answer as it came.
    if (put_answer(app, pasteable_text(answer.output))) {
        pasted = on_blocking_pool<bool>(
            app, false, [&app, keystrokes = timings.keystrokes] { return paste_keystroke(app, keystrokes); });
    }

    Item item;
    item.id = answer.id;
    item.text = answer.output;
    item.title = answer.title;
    item.mode = answer.mode;
    item.app = job.active_app;
    item.at = std::max<std::int64_t>(app.clock->unix_millis(), 0);
    insert_history_item(app, std::move(item));

    app.platform.shell->emit(names::main_window, names::history_updated_event, "null");

    IslandPayload done;
    done.state = names::island_done;
    done.label = done_label(answer.mode, answer.title);
    done.preview = preview_text(answer.output);
    done.pasted = pasted;
    done.sound = false;
    emit_island(app, done);
}

}
