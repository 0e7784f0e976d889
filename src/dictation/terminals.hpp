#pragma once

#include "platform/foreground_window.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace oryn {

// How the window in front takes a paste and gives up its selection.
enum class FrontWindowKeys {
    // Ctrl+V and Ctrl+C, as every ordinary application.
    Ordinary,
    // A terminal: Ctrl+C interrupts the program running in it, so the
    // clipboard is reached with Ctrl+Shift+V and Ctrl+Shift+C.
    TerminalClipboard,
    // A terminal with no clipboard shortcut by default: it pastes PRIMARY
    // with Shift+Insert and owns PRIMARY while text is selected in it.
    TerminalPrimary,
};

struct TerminalRow {
    std::string_view name;
    // WM_CLASS names, instance or class, compared without case. Several
    // because the names changed across versions and packagings.
    std::span<std::string_view const> window_classes;
    FrontWindowKeys keys;
};

// Every terminal emulator the keys know of.
std::span<TerminalRow const> terminal_table();

// The keys that the window of this WM_CLASS takes; Ordinary for a window that
// is no known terminal, or when the class is unknown.
FrontWindowKeys front_window_keys(std::optional<platform::WindowClass> const& window_class);

}
