#pragma once

namespace oryn {

namespace platform {
class Shell;
class Clipboard;
class HttpTransport;
class CredentialStore;
class HotKeys;
class KeyHook;
class KeySimulator;
class ForegroundWindow;
class AudioInput;
class Autostart;
class Tray;
class Opener;
}

// The system facilities, each behind its interface. Pointers stay valid for the
// whole run; tests fill only those they need.
struct Platform {
    platform::Shell* shell = nullptr;
    platform::Clipboard* clipboard = nullptr;
    platform::HttpTransport* http = nullptr;
    platform::CredentialStore* credentials = nullptr;
    platform::HotKeys* hot_keys = nullptr;
    platform::KeyHook* key_hook = nullptr;
    platform::KeySimulator* keys = nullptr;
    platform::ForegroundWindow* foreground = nullptr;
    platform::AudioInput* audio = nullptr;
    platform::Autostart* autostart = nullptr;
    platform::Tray* tray = nullptr;
    platform::Opener* opener = nullptr;
};

}
