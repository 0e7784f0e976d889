#pragma once

#include "core/clock.hpp"
#include "core/result.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/platform.hpp"
#include "platform/shell_config.hpp"

#include <memory>

namespace oryn::platform {

class KeySimulator;
class HotKeys;
class KeyHook;
class ForegroundWindow;
class Clipboard;
class Autostart;
class Tray;
class HttpTransport;
class CredentialStore;
class AudioInput;
class Opener;

// Every Linux implementation of the platform interfaces, created once at
// start-up and kept for the whole run.
struct LinuxPlatform {
    std::unique_ptr<GtkShell> shell;
    std::unique_ptr<KeySimulator> keys;
    std::unique_ptr<HotKeys> hot_keys;
    std::unique_ptr<KeyHook> key_hook;
    std::unique_ptr<ForegroundWindow> foreground;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<Autostart> autostart;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<HttpTransport> http;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<AudioInput> audio;
    std::unique_ptr<Opener> opener;

    ~LinuxPlatform();

    // The interface pointers for the application handle.
    Platform interfaces() const;
};

// Opens the display and creates each facility. Main thread. The facilities
// that wait keep time by `clock`, which outlives them.
Result<std::unique_ptr<LinuxPlatform>> create_linux_platform(ShellConfig config, Clock& clock);

}
