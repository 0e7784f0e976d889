#pragma once

#include "core/guarded.hpp"
#include "core/result.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace oryn {

struct App;

// What the solo-key hook reports.
using SoloEvent = std::uint8_t;
inline constexpr SoloEvent solo_event_pressed = 0;
inline constexpr SoloEvent solo_event_released = 1;
inline constexpr SoloEvent solo_event_cancelled = 2;

inline constexpr std::string_view solo_prefix = "Solo:";

// The solo key's state, shared by the hook thread and the main thread. The two
// locks are never held together.
struct SoloKeyStatics {
    Guarded<std::optional<std::string>> solo_key; // the key's name; none while a chord is in use
    Guarded<bool> solo_pressed; // the solo key is held
};

// The process-wide solo-key state that the hook and set_solo_key work on.
SoloKeyStatics& solo_statics();

// A cell that is filled once and then never replaced, read from the hook thread.
class HookHandlerCell {
public:
    using Handler = std::function<void(SoloEvent)>;

    HookHandlerCell() = default;
    HookHandlerCell(HookHandlerCell const&) = delete;
    HookHandlerCell& operator=(HookHandlerCell const&) = delete;
    ~HookHandlerCell();

    // True when this call filled the cell; otherwise the handler is discarded.
    bool set(Handler handler);
    bool is_set() const;
    // Calls the handler with the event; does nothing while the cell is empty.
    void call(SoloEvent event) const;

private:
    std::atomic<Handler*> m_handler { nullptr };
};

// The cell that set-up fills with the handler that posts hook events to the
// main thread.
HookHandlerCell& hook_handler();

// The solo key's name for a shortcut text: what follows "Solo:" (possibly
// empty), or none for a chord text.
std::optional<std::string> solo_key_name(std::optional<std::string> const& text);

// Applies a shortcut text to the solo state: the solo key's name (none for a
// chord) and "not held".
void set_solo_key(SoloKeyStatics& statics, std::optional<std::string> const& text);
void set_solo_key(std::optional<std::string> const& text);

// One key event of the hook feed against the solo state: the event to report,
// if any. `message` is a key-down/key-up message value and `key_code` the
// key's code in the feed's convention (platform/key_hook.hpp).
std::optional<SoloEvent> solo_key_step(
    SoloKeyStatics& statics, int code, std::uint32_t message, std::uint32_t key_code);

// The hook procedure: steps the process-wide solo state and hands any event to
// hook_handler, after every lock has been released. It only observes keys.
void solo_hook_proc(int code, std::uint32_t message, std::uint32_t key_code);

// The body of the hook thread: feeds the platform's key hook into
// solo_hook_proc for the life of the process.
void solo_hook_thread(App& app);

// Replaces the active trigger with the one the shortcut text describes: a solo
// key, or a chord registered with the global shortcut facility. The error is
// the text meant for the user.
Result<void> register_shortcut(App& app, std::string const& shortcut);

// The user's text for a chord the facility could not parse or register.
std::string shortcut_error_text(std::string const& reason);

}
