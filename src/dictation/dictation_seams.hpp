#pragma once

#include "dictation/recorder.hpp"
#include "dictation/transcribe_job.hpp"

#include <functional>

namespace oryn {

// Where the dictation pipeline hands work to code of its own that a test
// replaces: the body of each recorder thread and the task that a finished
// recording goes to. An empty function stands for the program's own,
// run_recorder and transcribe_task. Given to the application handle at
// construction (App::dictation), like the clock and the task runner.
struct DictationSeams {
    std::function<void(RecorderArgs)> recorder_body;
    TranscribeHandoff transcribe;
};

}
