#include "platform/linux/web_process_environment.hpp"

#include <malloc.h>

#include <cstdlib>

namespace oryn::platform {

namespace {

struct Setting {
    char const* name;
    char const* value;
};

// Each measured on the island's web process: CPU painting rather than GL,
// which on a software-rendered desktop compiles shaders all the time while
// the island listens, and two malloc arenas rather than eight per core. (The
// JIT stays: without it the web processes saved only about a megabyte of
// private memory, and a search of a long history took longer.)
constexpr Setting settings[] = {
    { "WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1" },
    { "MALLOC_ARENA_MAX", "2" },
};

}

void set_web_process_environment()
{
    // glibc reads MALLOC_ARENA_MAX once, when this process first allocated,
    // so its own bound is set directly.
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
        mallopt(M_ARENA_MAX, 2);
    for (auto const& setting : settings)
        setenv(setting.name, setting.value, 0);
}

}
