#pragma once

#include "core/clock.hpp"
#include "core/result.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/platform.hpp"
#include "platform/shell_config.hpp"

#include <memory>

namespace oryn::platform {

// Every Linux implementation of the platform interfaces, created once at
// start-up and kept for the whole run.
struct LinuxPlatform {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the arguments are a type and a member name.
#define ORYN_FACILITY(Interface, member) std::unique_ptr<Interface> member;
#include "platform/facilities.inc"
#undef ORYN_FACILITY
    // The same shell as `shell`, which owns it, as the GTK shell it is: start-up
    // hands it the command handler and the hooks and runs its loop.
    GtkShell* gtk_shell = nullptr;

    ~LinuxPlatform();

    // The interface pointers for the application handle.
    Platform interfaces() const;
};

// Opens the display and creates each facility. Main thread. The facilities
// that wait keep time by `clock`, which outlives them.
Result<std::unique_ptr<LinuxPlatform>> create_linux_platform(ShellConfig config, Clock& clock);

}
