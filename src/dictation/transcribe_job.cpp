#include "dictation/transcribe_job.hpp"

#include "app/app.hpp"
#include "dictation/dictation_seams.hpp"
#include "dictation/transcribe_task.hpp"

#include <memory>

namespace oryn {

namespace {

TranscribeHandoff handoff_of(App& app)
{
    if (app.dictation && app.dictation->transcribe)
        return app.dictation->transcribe;
    return [](TranscribeJob job) { transcribe_task(std::move(job)); };
}

}

void hand_off_transcription(TranscribeJob job)
{
    if (!job.app || !job.app->tasks)
        return;
    auto handoff = handoff_of(*job.app);
    // The runtime's task type must be copyable, so the job travels in a shared cell.
    auto cell = std::make_shared<TranscribeJob>(std::move(job));
    cell->app->tasks->spawn([handoff = std::move(handoff), cell]() mutable { handoff(std::move(*cell)); });
}

}
