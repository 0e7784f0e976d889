#pragma once

#include "dictation/selection.hpp"
#include "dictation/transcribe_job.hpp"

#include <chrono>

namespace oryn {

struct TranscribeTimings {
    std::chrono::milliseconds label_delay { 2200 };
    KeystrokeTimings keystrokes;
};

// Turns one finished recording into text in the application in front: upload,
// clipboard, paste, history entry, island stages. Runs on a worker; only one
// runs at a time (the busy flag), a job that arrives meanwhile is dropped.
void transcribe_task(TranscribeJob job, TranscribeTimings const& timings = {});

// The label shown on "done": the answer's title for a spoken command.
std::string done_label(std::string_view mode, std::string_view title);

}
