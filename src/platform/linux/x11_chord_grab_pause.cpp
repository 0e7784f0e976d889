#include "platform/linux/x11_chord_grab_pause.hpp"

#include "platform/linux/x11_chord_grab_pause_seams.hpp"
#include "platform/linux/x11_hot_keys.hpp"

#include <mutex>
#include <vector>

namespace oryn::platform {

namespace {

// Every live hot-keys object. The instances lock is the outermost of the
// chord keys' locks: inside it comes an object's registry lock (a pause).
struct Instances {
    std::mutex mutex;
    std::vector<X11HotKeys*> list;
};

Instances& instances()
{
    static auto* all = new Instances();
    return *all;
}

}

namespace grab_pause_seams {

void (*between_steps)() = nullptr;

}

void join_chord_grab_pauses(X11HotKeys& hot_keys)
{
    std::lock_guard guard(instances().mutex);
    instances().list.push_back(&hot_keys);
}

void leave_chord_grab_pauses(X11HotKeys& hot_keys)
{
    std::lock_guard guard(instances().mutex);
    std::erase(instances().list, &hot_keys);
}

ChordGrabPause::ChordGrabPause()
{
    // Lock order: instances, then each object's registry, then the error trap.
    std::lock_guard guard(instances().mutex);
    for (X11HotKeys* hot_keys : instances().list)
        hot_keys->pause_grabs();
}

ChordGrabPause::~ChordGrabPause()
{
    // Lock order: instances, then each object's registry, then the error trap.
    std::lock_guard guard(instances().mutex);
    for (X11HotKeys* hot_keys : instances().list)
        hot_keys->resume_grabs();
}

}
