#include "dictation/trigger_keys.hpp"

#include "app/app.hpp"
#include "dictation/state_machine.hpp"
#include "platform/hot_keys.hpp"
#include "platform/key_hook.hpp"

#include <array>

namespace oryn {

namespace {

struct SoloKeyRow {
    std::uint32_t key_code;
    std::string_view name;
};

// Searched in order; the first row whose code matches is taken.
constexpr std::array solo_key_table {
    SoloKeyRow { platform::key_code_right_meta, "MetaRight" },
    SoloKeyRow { platform::key_code_right_alt, "AltRight" },
    SoloKeyRow { platform::key_code_right_control, "ControlRight" },
    SoloKeyRow { platform::key_code_right_shift, "ShiftRight" },
};

bool is_key_message(std::uint32_t message)
{
    return message == platform::key_down_message || message == platform::key_up_message
        || message == platform::sys_key_down_message || message == platform::sys_key_up_message;
}

// Key-down and system key-down differ only in bit 2.
bool is_key_down(std::uint32_t message) { return (message | 0x4) == platform::sys_key_down_message; }

}

SoloKeyStatics& solo_statics()
{
    // Never destroyed: the hook thread may still be reading it at exit.
    static auto* statics = new SoloKeyStatics();
    return *statics;
}

HookHandlerCell::~HookHandlerCell() { delete m_handler.load(); }

bool HookHandlerCell::set(Handler handler)
{
    auto* candidate = new Handler(std::move(handler));
    Handler* expected = nullptr;
    if (m_handler.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel))
        return true;
    delete candidate;
    return false;
}

bool HookHandlerCell::is_set() const { return m_handler.load(std::memory_order_acquire) != nullptr; }

void HookHandlerCell::call(SoloEvent event) const
{
    if (auto* handler = m_handler.load(std::memory_order_acquire); handler && *handler)
        (*handler)(event);
}

HookHandlerCell& hook_handler()
{
    static auto* cell = new HookHandlerCell();
    return *cell;
}

std::optional<std::string> solo_key_name(std::optional<std::string> const& text)
{
    if (!text || !text->starts_with(solo_prefix))
        return std::nullopt;
    return text->substr(solo_prefix.size());
}

void set_solo_key(SoloKeyStatics& statics, std::optional<std::string> const& text)
{
    statics.solo_key.replace(solo_key_name(text));
    statics.solo_pressed.replace(false);
}

void set_solo_key(std::optional<std::string> const& text) { set_solo_key(solo_statics(), text); }

std::optional<SoloEvent> solo_key_step(SoloKeyStatics& statics, int code, std::uint32_t message, std::uint32_t key_code)
{
    if (code < 0)
        return std::nullopt;

    SoloKeyRow const* row = nullptr;
    for (auto const& candidate : solo_key_table) {
        if (candidate.key_code == key_code) {
            row = &candidate;
            break;
        }
    }

    if (row) {
        if (!is_key_message(message))
            return std::nullopt;
        auto name = statics.solo_key.copy();
        // The table keys that are not the solo key neither fire nor cancel.
        if (!name || *name != row->name)
            return std::nullopt;
        auto pressed = statics.solo_pressed.lock();
        if (is_key_down(message)) {
            if (*pressed)
                return std::nullopt; // auto-repeat of a key already held
            *pressed = true;
            return solo_event_pressed;
        }
        if (!*pressed)
            return std::nullopt;
        *pressed = false;
        return solo_event_released;
    }

    if (message == platform::key_down_message || message == platform::sys_key_down_message) {
        auto pressed = statics.solo_pressed.lock();
        if (*pressed) {
            *pressed = false;
            return solo_event_cancelled;
        }
    }
    return std::nullopt;
}

void solo_hook_proc(int code, std::uint32_t message, std::uint32_t key_code)
{
    // solo_key_step has released its locks when it returns, so the handler
    // runs with neither of them held.
    if (auto event = solo_key_step(solo_statics(), code, message, key_code))
        hook_handler().call(*event);
}

void solo_hook_thread(App& app)
{
    // A thread entry: nothing may escape it. A hook that cannot be installed
    // is not reported; the solo key then simply never fires.
    try {
        if (app.platform.key_hook)
            app.platform.key_hook->run(solo_hook_proc);
    } catch (...) {
    }
}

std::string shortcut_error_text(std::string const& reason)
{
    return "Raccourci impossible (" + reason + "). Choisis une autre combinaison.";
}

Result<void> register_shortcut(App& app, std::string const& shortcut)
{
    auto* hot_keys = app.platform.hot_keys;
    if (hot_keys)
        (void)hot_keys->unregister_all(); // a failed release changes nothing for the new trigger

    if (solo_key_name(shortcut)) {
        set_solo_key(shortcut);
        return {};
    }

    set_solo_key(std::nullopt);
    auto chord = platform::parse_chord(shortcut);
    if (!chord)
        return fail(shortcut_error_text(chord.error().message));
    if (!hot_keys)
        return fail(shortcut_error_text("no global shortcut facility"));
    // A facility that start-up left without a handler sends the chord's
    // events to the recording state machine.
    if (!hot_keys->has_handler())
        connect_shortcut_handler(app);
    if (auto registered = hot_keys->register_chord(*chord); !registered)
        return fail(shortcut_error_text(registered.error().message));
    return {};
}

}
