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
#include "fakes/fake_key_simulator.hpp"
#include "fakes/fake_opener.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/fake_tray.hpp"
#include "fakes/manual_task_runner.hpp"

namespace oryn::testing {

// An application handle wired to a fake of each platform interface that has
// one, a fake clock and a task runner that only queues. The configuration is
// left as a fresh App has it, for the test to fill. A test that needs another
// piece, or none, points the handle elsewhere (app.platform.http = &gate;
// app.tasks = runner.get(); app.platform.audio = nullptr); the fakes outlive
// the handle. TestClock is fakes::InstantClock, whose sleeps return at once,
// or fakes::ManualClock for a test that moves the time itself.
template <class TestClock = fakes::InstantClock> struct AppWithFakes {
    AppWithFakes()
    {
        app.platform.shell = &shell;
        app.platform.clipboard = &clipboard;
        app.platform.http = &http;
        app.platform.credentials = &credentials;
        app.platform.hot_keys = &hot_keys;
        app.platform.keys = &keys;
        app.platform.foreground = &foreground;
        app.platform.audio = &audio;
        app.platform.autostart = &autostart;
        app.platform.tray = &tray;
        app.platform.opener = &opener;
        app.clock = &clock;
        app.tasks = &tasks;
    }
    AppWithFakes(AppWithFakes const&) = delete;
    AppWithFakes& operator=(AppWithFakes const&) = delete;

    fakes::FakeShell shell;
    fakes::FakeClipboard clipboard;
    fakes::FakeHttpTransport http;
    fakes::FakeCredentialStore credentials;
    fakes::FakeHotKeys hot_keys;
    fakes::FakeKeySimulator keys;
    fakes::FakeForegroundWindow foreground;
    fakes::FakeAudioInput audio;
    fakes::FakeAutostart autostart;
    fakes::FakeTray tray;
    fakes::FakeOpener opener;
    TestClock clock;
    fakes::ManualTaskRunner tasks;
    App app;
};

}
