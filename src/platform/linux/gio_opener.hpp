#pragma once

#include "platform/opener.hpp"

#include <chrono>
#include <filesystem>
#include <memory>

namespace oryn::platform {

// The desktop's default application for the file's type, through GIO (the
// same choice the file manager makes on a double click). open_file returns
// once the launch has been delivered, or after `delivery_bound` at the most.
std::unique_ptr<Opener> make_gio_opener(std::chrono::milliseconds delivery_bound = std::chrono::seconds(10));

// Runs `program file` directly (no shell) and waits for it: exit status 0 is
// a successful hand-off. Test builds use it to observe the hand-off without
// installing anything.
std::unique_ptr<Opener> make_program_opener(std::filesystem::path program);

// The opener of this build: the program named by ORYN_TEST_OPENER when the
// build set one, the desktop's default otherwise.
std::unique_ptr<Opener> make_opener();

}
