#pragma once

#include "app/app.hpp"
#include "fakes/fake_audio_input.hpp"
#include "fakes/fake_autostart.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/fake_clock.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/fake_foreground_window.hpp"
#include "fakes/fake_hot_keys.hpp"
#include "fakes/fake_http_transport.hpp"
#include "fakes/fake_key_hook.hpp"
#include "fakes/fake_key_simulator.hpp"
#include "fakes/fake_opener.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/fake_tray.hpp"
#include "fakes/manual_task_runner.hpp"
#include "platform/platform.hpp"

namespace oryn::testing {

// An application handle wired to a fake of each platform interface, a fake
// clock and a task runner that only queues. The configuration is
// left as a fresh App has it, for the test to fill. A test that needs another
// piece, or none, points the handle elsewhere (app.platform.http = &gate;
// app.tasks = runner.get(); app.platform.audio = nullptr); the fakes outlive
// the handle. TestClock is fakes::InstantClock, whose sleeps return at once,
// or fakes::ManualClock for a test that moves the time itself.
template <class TestClock = fakes::InstantClock> struct AppWithFakes {
    AppWithFakes()
    {
#define ORYN_FACILITY(Interface, member) app.platform.member = &member;
#include "platform/facilities.inc"
#undef ORYN_FACILITY
        app.clock = &clock;
        app.tasks = &tasks;
    }
    AppWithFakes(AppWithFakes const&) = delete;
    AppWithFakes& operator=(AppWithFakes const&) = delete;

#define ORYN_FACILITY(Interface, member) fakes::Fake##Interface member;
#include "platform/facilities.inc"
#undef ORYN_FACILITY
    TestClock clock;
    fakes::ManualTaskRunner tasks;
    App app;
};

}
