#include "dictation/transcribe_job.hpp"

#include "app/app.hpp"
#include "dictation/transcribe_task.hpp"

#include <memory>
#include <mutex>

namespace oryn {

namespace {

std::mutex g_handoff_mutex;
TranscribeHandoff g_handoff;

TranscribeHandoff current_handoff()
{
    std::lock_guard guard(g_handoff_mutex);
    if (g_handoff)
        return g_handoff;
    return [](TranscribeJob job) { transcribe_task(std::move(job)); };
}

}

void set_transcribe_handoff(TranscribeHandoff handoff)
{
    std::lock_guard guard(g_handoff_mutex);
    g_handoff = std::move(handoff);
}

void hand_off_transcription(TranscribeJob job)
{
    if (!job.app || !job.app->tasks)
        return;
    auto handoff = current_handoff();
    // The runtime's task type must be copyable, so the job travels in a shared cell.
    auto cell = std::make_shared<TranscribeJob>(std::move(job));
    cell->app->tasks->spawn([handoff = std::move(handoff), cell]() mutable { handoff(std::move(*cell)); });
}

}
