#pragma once

#include "app/config.hpp"
#include "app/shared.hpp"
#include "core/clock.hpp"
#include "core/task_runner.hpp"
#include "platform/platform.hpp"

namespace oryn {

struct DictationSeams;

// The application handle: every handler, command and task reaches the state,
// the platform and the runtime through it. Created once and never released.
struct App {
    Config config;
    Shared shared;
    Platform platform;
    TaskRunner* tasks = nullptr;
    Clock* clock = nullptr;
    // Test doubles for the dictation pipeline's recorder threads and
    // transcription hand-off; none in the program.
    DictationSeams const* dictation = nullptr;
};

}
