#pragma once

namespace oryn::platform {

// Sets, for the web processes that WebKit starts from now on (they inherit
// this process's environment), the variables that take memory and CPU off
// them, and bounds this process's own malloc arenas. A variable the user has
// set keeps its value. Call it first thing in the process, before any thread
// exists: setenv is not safe beside other threads.
void set_web_process_environment();

}
