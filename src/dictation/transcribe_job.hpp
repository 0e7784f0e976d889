#pragma once

#include <functional>
#include <optional>
#include <string>

namespace oryn {

struct App;

// What a stop hands to the transcription task, taken over by value.
struct TranscribeJob {
    App* app = nullptr; // reaches Shared, the settings, the events, the windows
    std::string wav; // the whole WAV file of the recording
    std::optional<std::string> active_app; // the front window's title taken at the start
};

// Where finished recordings go: the transcription task in the program, a
// double in tests (DictationSeams).
using TranscribeHandoff = std::function<void(TranscribeJob)>;

// Spawns the hand-off with the job on the job's application runtime; nothing
// waits for it.
void hand_off_transcription(TranscribeJob job);

}
