#pragma once

#include <cstdint>
#include <functional>

namespace oryn::platform {

// The key events of the hook feed carry the numbers of a Windows low-level
// keyboard hook: its message values and virtual-key codes. The X11 hook
// (linux/x11_key_hook.cpp) translates each raw XInput key event into these
// numbers, and the trigger logic (dictation/trigger_keys.cpp) reads only them.

// A key went down or up: WM_KEYDOWN and WM_KEYUP.
inline constexpr std::uint32_t key_down_message = 0x100;
inline constexpr std::uint32_t key_up_message = 0x101;
// WM_SYSKEYDOWN and WM_SYSKEYUP, the same for a key pressed while Alt is held;
// they differ from the two above only in bit 2. The X11 hook never sends
// them: there every key goes down and up as key_down_message and
// key_up_message. The trigger logic takes them as the plain ones.
inline constexpr std::uint32_t sys_key_down_message = 0x104;
inline constexpr std::uint32_t sys_key_up_message = 0x105;

// Key codes of the modifiers, each the virtual-key code named beside it; every
// other key gets key_code_other, which is none of these (0xFF is no virtual
// key).
inline constexpr std::uint32_t key_code_right_meta = 0x5C; // VK_RWIN
inline constexpr std::uint32_t key_code_right_alt = 0xA5; // VK_RMENU
inline constexpr std::uint32_t key_code_right_control = 0xA3; // VK_RCONTROL
inline constexpr std::uint32_t key_code_right_shift = 0xA1; // VK_RSHIFT
inline constexpr std::uint32_t key_code_left_meta = 0x5B; // VK_LWIN
inline constexpr std::uint32_t key_code_left_shift = 0xA0; // VK_LSHIFT
inline constexpr std::uint32_t key_code_left_control = 0xA2; // VK_LCONTROL
inline constexpr std::uint32_t key_code_left_alt = 0xA4; // VK_LMENU
inline constexpr std::uint32_t key_code_other = 0xFF;

// A watcher of every key that goes down or up on the desktop. It only
// observes: no key is grabbed or swallowed, so every key still reaches the
// focused application.
class KeyHook {
public:
    // A code below 0 means "not a key event, pass it on", as for a Windows
    // hook procedure; the X11 hook sends only key events, with code 0.
    using Procedure = std::function<void(int code, std::uint32_t message, std::uint32_t key_code)>;

    virtual ~KeyHook() = default;

    // Feeds every key event to the procedure on the calling thread, for as
    // long as the feed works; returns only when it cannot start or breaks.
    virtual void run(Procedure procedure) = 0;
};

}
