#include "dictation/transcribe_job.hpp"

#include "app/app.hpp"
#include "core/guarded.hpp"
#include "dictation/transcribe_task.hpp"

#include <memory>

namespace oryn {

namespace {

Guarded<TranscribeHandoff> g_handoff;

TranscribeHandoff current_handoff()
{
    if (auto handoff = g_handoff.copy())
        return handoff;
    return [](TranscribeJob job) { transcribe_task(std::move(job)); };
}

}

void set_transcribe_handoff(TranscribeHandoff handoff) { g_handoff.replace(std::move(handoff)); }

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
