#pragma once

#include "app/shared.hpp"
#include "core/clock.hpp"
#include "core/task_runner.hpp"
#include "platform/platform.hpp"

#include <filesystem>
#include <string>

namespace oryn {

struct DictationSeams;

// The build-time identity and endpoints.
struct Config {
    std::string product_name = "Oryn";
    std::string version; // "1.0.4"
    std::string app_id; // names the data folder and the stored secret
    std::string service_url; // https origin of the dictation service
    std::string update_url;
    std::string update_pubkey; // base64 of the minisign public-key file
    // The per-user data folder (settings.json, history.json); empty when the
    // platform could not name one.
    std::filesystem::path data_dir;
};

// The build settings compiled into this program.
Config build_config();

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
