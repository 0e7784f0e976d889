#pragma once

#include <cstdio>
#include <cstdlib>

namespace oryn {

// Code that drives the toolkit, sends keystrokes or blocks the event loop on
// purpose must run on the main thread; a call from anywhere else is a bug that
// would corrupt state far from its cause. This check ends the program at the
// call instead, in every build type: unlike assert it stays on in optimised
// builds, which is where the tests run. The shell says which thread is the
// main one; without a shell (a bare test set-up) nothing is checked.
template <class Shell> void check_main_thread(Shell const* shell, char const* where)
{
    if (shell && !shell->is_main_thread()) {
        std::fprintf(stderr, "%s called off the main thread\n", where);
        std::abort();
    }
}

}
