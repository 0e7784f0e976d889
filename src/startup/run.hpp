#pragma once

namespace oryn {

// The program's entry. The calling thread becomes the main thread; the
// process ends from the event loop or with exit code 101 at a failed start.
[[noreturn]] void run();

}
