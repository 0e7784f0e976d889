#pragma once

#include <cstdint>
#include <functional>

namespace oryn::platform {

// Key-message values of the raw keyboard feed: a key went down or up. The
// "system" variants (a key pressed while Alt is held) are distinct values.
inline constexpr std::uint32_t key_down_message = 0x100;
inline constexpr std::uint32_t key_up_message = 0x101;
inline constexpr std::uint32_t sys_key_down_message = 0x104;
inline constexpr std::uint32_t sys_key_up_message = 0x105;

// Key codes of the right-hand modifiers; any other key gets a code that is
// none of these.
inline constexpr std::uint32_t key_code_right_meta = 0x5C;
inline constexpr std::uint32_t key_code_right_alt = 0xA5;
inline constexpr std::uint32_t key_code_right_control = 0xA3;
inline constexpr std::uint32_t key_code_right_shift = 0xA1;
inline constexpr std::uint32_t key_code_left_meta = 0x5B;
inline constexpr std::uint32_t key_code_left_shift = 0xA0;
inline constexpr std::uint32_t key_code_left_control = 0xA2;
inline constexpr std::uint32_t key_code_left_alt = 0xA4;
inline constexpr std::uint32_t key_code_other = 0xFF;

// A watcher of every key that goes down or up on the desktop. It only
// observes: no key is grabbed or swallowed, so every key still reaches the
// focused application.
class KeyHook {
public:
    // code < 0 means "not a key event, pass it on" in the hook convention.
    using Procedure = std::function<void(int code, std::uint32_t message, std::uint32_t key_code)>;

    virtual ~KeyHook() = default;

    // Feeds every key event to the procedure on the calling thread, for as
    // long as the feed works; returns only when it cannot start or breaks.
    virtual void run(Procedure procedure) = 0;
};

}
