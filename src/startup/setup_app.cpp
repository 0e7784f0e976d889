#include "startup/setup_app.hpp"

#include "app/app.hpp"
#include "app/main_window.hpp"
#include "app/settings.hpp"
#include "dictation/island_events.hpp"
#include "dictation/state_machine.hpp"
#include "dictation/trigger_keys.hpp"
#include "platform/names.hpp"
#include "platform/shell.hpp"
#include "service/session_token.hpp"
#include "ui/island_position.hpp"
#include "ui/tray_menu.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>

namespace oryn {

namespace {

// The hook thread's loop reads X events and steps the solo key's state: 2 MiB
// of stack is ample. Without a size of its own, glibc would give the thread
// as much as the process's soft stack limit (ulimit -s, 8 MiB by default).
constexpr std::size_t hook_thread_stack = std::size_t { 2 } * 1024 * 1024;

void* hook_thread_entry(void* argument)
{
    App& app = *static_cast<App*>(argument);
    try {
        solo_hook_thread(app);
    } catch (...) {
        // The hook thread must never unwind into the C runtime.
    }
    return nullptr;
}

// The hook thread lives as long as the process: unnamed, detached, never joined.
void start_hook_thread(App& app)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, hook_thread_stack);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, hook_thread_entry, &app);
    pthread_attr_destroy(&attributes);
    if (failed) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}

void post_hook_event(App& app, std::uint8_t event)
{
    if (!app.platform.shell)
        return;
    App* handle = &app;
    // A refusal means the loop is gone; there is nobody left to tell.
    (void)app.platform.shell->post([handle, event] { on_hook_event(*handle, event); });
}

Result<void> setup_app(App& app)
{
    Settings settings = load_settings(app);
    app.shared.settings.replace(clone_settings(settings));

    App* handle = &app;
    if (hook_handler().set([handle](SoloEvent event) { post_hook_event(*handle, event); }))
        start_hook_thread(app);

    if (auto registered = register_shortcut(app, settings.shortcut); !registered) {
        std::fputs((registered.error().message + "\n").c_str(), stderr);
        std::fflush(stderr);
    }

    place_island(app);

    Placement placement { .notch = false, .notchWidth = 0.0 };
    app.shared.placement.replace(placement);
    emit_island(app, IslandPayload { .state = names::island_idle, .sound = false, .placement = placement });
    // The island is the first thing the user sees: its requests go to the X
    // server now, not after the rest of the set-up.
    if (app.platform.shell)
        app.platform.shell->flush();

    if (auto tray = build_tray(app); !tray)
        return tray;

    // Whether a session is stored decides if the main window shows. Reading it
    // may wait on the Secret Service, so it runs on the loop's next turn, once
    // the island and the tray are up.
    auto show_unless_signed_in = [handle] {
        if (!read_token(*handle))
            show_main_window(*handle, std::nullopt);
    };
    if (!app.platform.shell || !app.platform.shell->post(show_unless_signed_in))
        show_unless_signed_in();
    return {};
}

}
