#pragma once

// Work handed from another thread to the main loop (g_idle_add and its kin)
// passes through GLib's own locks, which are futex calls and compiler atomics
// that ThreadSanitizer never sees; without these marks it takes every such
// hand-off for a race. The sender marks the work once it is complete, just
// before queueing it, and the main loop marks it as taken before it runs it.
// Outside a ThreadSanitizer build they cost nothing.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace oryn::platform {

inline void handing_to_main_loop([[maybe_unused]] void* work)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(work);
#endif
}

inline void taken_by_main_loop([[maybe_unused]] void* work)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(work);
#endif
}

} // namespace oryn::platform
