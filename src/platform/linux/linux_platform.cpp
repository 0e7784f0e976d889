#include "platform/linux/linux_platform.hpp"

#include "platform/key_simulator.hpp"
#include "platform/linux/xtest_key_simulator.hpp"
#include "platform/linux/curl_transport.hpp"
#include "platform/linux/secret_credentials.hpp"
#include "platform/linux/x11_foreground_window.hpp"
#include "platform/linux/x11_hot_keys.hpp"
#include "platform/linux/x11_key_hook.hpp"
#include "platform/linux/ayatana_tray.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/gio_opener.hpp"

#include <X11/Xlib.h>

namespace oryn::platform {

LinuxPlatform::~LinuxPlatform() = default;

Platform LinuxPlatform::interfaces() const
{
    Platform platform;
// NOLINTNEXTLINE(bugprone-macro-parentheses): the arguments are a type and a member name.
#define ORYN_FACILITY(Interface, member) platform.member = member.get();
#include "platform/facilities.inc"
#undef ORYN_FACILITY
    return platform;
}

Result<std::unique_ptr<LinuxPlatform>> create_linux_platform(ShellConfig config, Clock& clock)
{
    // Several threads speak to the X server (the hot keys' release listener,
    // the key hook, the keystrokes' callers): Xlib must be made thread-safe
    // before any connection exists, the toolkit's included.
    XInitThreads();
    auto linux_platform = std::make_unique<LinuxPlatform>();
    // The shell opens the display, which the other facilities need.
    std::string const app_id = config.app_id;
    std::string const product_name = config.product_name;
    auto shell = GtkShell::create(std::move(config));
    if (!shell)
        return std::unexpected(shell.error());
    linux_platform->gtk_shell = shell->get();
    linux_platform->shell = std::move(*shell);
    linux_platform->keys = make_xtest_key_simulator();
    // The shortcut facility is one of the services start-up cannot do without.
    auto hot_keys = make_x11_hot_keys();
    if (!hot_keys)
        return std::unexpected(hot_keys.error());
    linux_platform->hot_keys = std::move(*hot_keys);
    linux_platform->key_hook = make_x11_key_hook();
    linux_platform->foreground = make_x11_foreground_window();
    linux_platform->clipboard = make_gtk_clipboard(clock);
    // Start at login: the default entry name, no extra launch arguments.
    linux_platform->autostart = make_xdg_autostart({ .app_id = app_id, .name = product_name, .executable = {} });
    linux_platform->tray = make_ayatana_tray(default_tray_icon_dir(app_id));
    linux_platform->http = std::make_unique<CurlTransport>();
    linux_platform->credentials = make_secret_credentials();
    linux_platform->audio = make_pulse_audio_input();
    linux_platform->opener = make_opener();
    return linux_platform;
}

}
