#pragma once

#include "platform/commands.hpp"

namespace oryn {

struct App;

// The one command handler of the pages. Takes each command of its table (names
// compared exactly) and returns true; returns false for any other name,
// leaving the call to the shell's not-found answer. Synchronous commands have replied
// before it returns; asynchronous ones reply from a task on App::tasks. Main
// thread.
bool invoke_handler(App& app, platform::CommandCall call);

}
