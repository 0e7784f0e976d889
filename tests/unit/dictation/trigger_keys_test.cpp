/*
 * Checks the single-key trigger and the code that switches between it and a registered key chord.
 * A table of key steps drives solo_key_step on its own SoloKeyStatics and checks the event each
 * step reports. Other tests cover reading the name after "Solo:", the held flag being reset by
 * set_solo_key, and the handler cell that keeps only the first handler. The hook test fills the
 * process-wide handler cell once for the whole program and checks that each event reaches it while
 * neither static is locked. The RegisterShortcut tests run register_shortcut against the app's hot
 * keys, shell and process-wide statics, starting each time with no solo key.
 */
#include "dictation/trigger_keys.hpp"
#include "platform/key_hook.hpp"
#include "support/app_with_fakes.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace oryn {
namespace {

using namespace platform;

// Short names for the two plain and two system key messages keep the table rows on a few lines;
// the system pair is checked to behave like the plain one.
constexpr std::uint32_t down = key_down_message;
constexpr std::uint32_t up = key_up_message;
constexpr std::uint32_t sys_down = sys_key_down_message;
constexpr std::uint32_t sys_up = sys_key_up_message;
constexpr std::uint32_t key_c = 0x43; // any key outside the table

// One call of solo_key_step: the code, message and key are passed unchanged, and expected is the
// event that call must return, or an empty optional when it must report nothing.
struct KeyStep {
    int code;
    std::uint32_t message;
    std::uint32_t key;
    std::optional<SoloEvent> expected;
};

// One named sequence: the shortcut text given to set_solo_key, then steps applied in order to the
// same statics, so each step sees the press state the earlier steps left.
struct SoloCase {
    char const* name;
    std::optional<std::string> shortcut;
    std::vector<KeyStep> steps;
};

class SoloKeyTable : public ::testing::TestWithParam<SoloCase> { };

TEST_P(SoloKeyTable, ReportsExactlyTheExpectedEvents)
{
    // A fresh local statics per case keeps press state from leaking between cases and leaves the
    // process-wide statics alone.
    SoloKeyStatics statics;
    set_solo_key(statics, GetParam().shortcut);
    int index = 0;
    for (auto const& step : GetParam().steps) {
        auto event = solo_key_step(statics, step.code, step.message, step.key);
        // The step index in the failure text shows which step of the sequence went wrong.
        EXPECT_EQ(event, step.expected) << "step " << index;
        ++index;
    }
}

// none is the empty optional, so rows read as pressed, released, cancelled or nothing.
std::optional<SoloEvent> const none;
SoloEvent const pressed = solo_event_pressed;
SoloEvent const released = solo_event_released;
SoloEvent const cancelled = solo_event_cancelled;

// The rows show that repeated key-downs of a held key report nothing until its single release. Any
// key outside the right-hand Control, Shift, Alt and Meta group, left Shift included, cancels on
// key-down, and the held key's later key-up is then silent until a fresh press. Right-hand keys
// other than the chosen one neither fire nor cancel. A negative code or an unknown message value
// is passed over. An unknown, empty or wrongly cased name, or a chord, never fires.
INSTANTIATE_TEST_SUITE_P(Sequences, SoloKeyTable,
    ::testing::Values(SoloCase { "held_key_fires_once_then_releases", "Solo:ControlRight",
                          { { 0, down, key_code_right_control, pressed }, { 0, down, key_code_right_control, none },
                              { 0, down, key_code_right_control, none }, { 0, up, key_code_right_control, released },
                              { 0, up, key_code_right_control, none } } },
        SoloCase { "other_key_cancels_and_later_up_is_silent", "Solo:ControlRight",
            { { 0, down, key_code_right_control, pressed }, { 0, down, key_c, cancelled }, { 0, up, key_c, none },
                { 0, up, key_code_right_control, none }, { 0, down, key_code_right_control, pressed } } },
        SoloCase { "left_shift_is_not_in_the_table_and_cancels", "Solo:ControlRight",
            { { 0, down, key_code_right_control, pressed }, { 0, down, key_code_left_shift, cancelled } } },
        SoloCase { "other_table_keys_neither_fire_nor_cancel", "Solo:ControlRight",
            { { 0, down, key_code_right_shift, none }, { 0, down, key_code_right_control, pressed },
                { 0, down, key_code_right_shift, none }, { 0, up, key_code_right_shift, none },
                { 0, down, key_code_right_alt, none }, { 0, down, key_code_right_meta, none },
                { 0, up, key_code_right_control, released } } },
        SoloCase { "system_messages_count_as_key_messages", "Solo:AltRight",
            { { 0, sys_down, key_code_right_alt, pressed }, { 0, down, key_code_right_alt, none },
                { 0, sys_up, key_code_right_alt, released }, { 0, sys_down, key_code_right_alt, pressed },
                { 0, sys_down, key_c, cancelled } } },
        SoloCase { "key_ups_of_other_keys_never_cancel", "Solo:ShiftRight",
            { { 0, down, key_code_right_shift, pressed }, { 0, up, key_c, none }, { 0, sys_up, key_c, none },
                { 0, up, key_code_right_shift, released } } },
        SoloCase { "other_keys_while_up_do_nothing", "Solo:MetaRight",
            { { 0, down, key_c, none }, { 0, up, key_code_right_meta, none },
                { 0, down, key_code_right_meta, pressed } } },
        SoloCase { "negative_code_is_passed_over", "Solo:ControlRight",
            { { -1, down, key_code_right_control, none }, { 0, down, key_code_right_control, pressed },
                { -1, down, key_c, none }, { -1, up, key_code_right_control, none },
                { 0, up, key_code_right_control, released } } },
        SoloCase { "unknown_messages_of_table_keys_are_ignored", "Solo:ControlRight",
            { { 0, 0x102, key_code_right_control, none }, { 0, down, key_code_right_control, pressed },
                { 0, 0x106, key_code_right_control, none }, { 0, up, key_code_right_control, released } } },
        SoloCase { "unknown_name_never_fires", "Solo:Fn",
            { { 0, down, key_code_right_control, none }, { 0, down, key_c, none },
                { 0, up, key_code_right_control, none } } },
        SoloCase { "empty_name_never_fires",
            "Solo:", { { 0, down, key_code_right_shift, none }, { 0, up, key_code_right_shift, none } } },
        SoloCase { "name_in_other_case_never_fires", "Solo:controlright",
            { { 0, down, key_code_right_control, none }, { 0, up, key_code_right_control, none } } },
        SoloCase { "chord_in_use_never_fires", "Ctrl+Shift+Space",
            { { 0, down, key_code_right_control, none }, { 0, down, key_c, none },
                { 0, up, key_code_right_control, none } } },
        SoloCase {
            "lower_case_prefix_is_a_chord", "solo:ControlRight", { { 0, down, key_code_right_control, none } } }),
    [](auto const& info) { return std::string(info.param.name); });

// Only the exact, case-sensitive "Solo:" prefix counts; an empty rest gives an empty name rather
// than nullopt, and a missing colon or no text at all gives nullopt.
TEST(SoloKeyName, TakesTheRestAfterTheCaseSensitivePrefix)
{
    EXPECT_EQ(solo_key_name(std::string("Solo:ShiftRight")), "ShiftRight");
    EXPECT_EQ(solo_key_name(std::string("Solo:")), "");
    EXPECT_EQ(solo_key_name(std::string("Solo")), std::nullopt);
    EXPECT_EQ(solo_key_name(std::string("solo:ShiftRight")), std::nullopt);
    EXPECT_EQ(solo_key_name(std::string("SOLO:x")), std::nullopt);
    EXPECT_EQ(solo_key_name(std::nullopt), std::nullopt);
}

TEST(SetSoloKey, ClearsAHeldKey)
{
    SoloKeyStatics statics;
    set_solo_key(statics, std::string("Solo:ControlRight"));
    ASSERT_EQ(solo_key_step(statics, 0, down, key_code_right_control), pressed);
    // Setting the same name again still clears the held flag, so switching shortcuts cannot leave
    // a press half done.
    set_solo_key(statics, std::string("Solo:ControlRight"));
    EXPECT_EQ(statics.solo_pressed.copy(), false);
    // The key-up of the press before the switch is not a release any more.
    EXPECT_EQ(solo_key_step(statics, 0, up, key_code_right_control), none);
}

// The first set succeeds and every later set returns false and keeps the first handler; calling an
// empty cell does nothing.
TEST(HookHandlerCell, IsFilledOnceAndNeverReplaced)
{
    HookHandlerCell cell;
    cell.call(solo_event_pressed); // empty: nothing to call, must not crash
    std::vector<std::string> calls;
    EXPECT_FALSE(cell.is_set());
    EXPECT_TRUE(cell.set([&](SoloEvent e) { calls.push_back("first " + std::to_string(e)); }));
    EXPECT_FALSE(cell.set([&](SoloEvent e) { calls.push_back("second " + std::to_string(e)); }));
    cell.call(solo_event_cancelled);
    // Only the first handler ran, once, with the cancelled event rendered by std::to_string.
    EXPECT_EQ(calls, std::vector<std::string> { "first 2" });
}

// The process-wide procedure: the global cell is filled once for this whole
// test program, with a forwarder to a list the test reads.
std::mutex g_events_mutex;
// Read and written only under g_events_mutex, by the handler installed below and by take_events.
std::vector<SoloEvent> g_events;

// Hands back everything collected so far and leaves the list empty, so a test can drop earlier
// events and then read only its own.
std::vector<SoloEvent> take_events()
{
    std::lock_guard guard(g_events_mutex);
    return std::exchange(g_events, {});
}

// Whether another thread can take the value's lock, within a generous bound,
// while the calling thread goes on: false when the caller holds it. The other
// thread is left to finish on its own, after the caller has let go.
template <class T> bool free_for_another_thread(Guarded<T>& guarded)
{
    // The promise lives in a shared_ptr so the detached thread still owns it after this function
    // has given up waiting and returned.
    auto taken = std::make_shared<std::promise<void>>();
    auto future = taken->get_future();
    // The thread is detached rather than joined: when the caller holds the lock, copy() blocks,
    // and joining would deadlock; this way the function returns false after the timeout and the
    // thread finishes once the lock is released.
    std::thread([&guarded, taken] {
        (void)guarded.copy();
        taken->set_value();
    }).detach();
    // Ready within five seconds means the other thread took the lock and let it go.
    return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// One entry per handler call, true when both statics could be locked from another thread; guarded
// by g_events_mutex.
std::vector<bool> g_statics_free;

TEST(SoloHookProc, HandsEventsToTheInstalledHandlerWithNoLockHeld)
{
    // The result of set is not checked: the process-wide cell keeps only its first handler for the
    // whole test program, and this is the one place in the file that fills it.
    hook_handler().set([](SoloEvent event) {
        // Both statics must be free while the handler runs: another thread
        // can take their locks.
        bool key_free = free_for_another_thread(solo_statics().solo_key);
        bool held_free = free_for_another_thread(solo_statics().solo_pressed);
        std::lock_guard guard(g_events_mutex);
        g_statics_free.push_back(key_free && held_free);
        g_events.push_back(event);
    });
    // The one-argument overload works on the process-wide statics that solo_hook_proc reads, which
    // solo_statics() returns.
    set_solo_key(std::string("Solo:ControlRight"));
    // Drops events left by anything that ran earlier in the program.
    take_events();
    // Press, repeated key-down (silent), C cancels, the held key's key-up is silent, a new press,
    // then its release: four events in all.
    solo_hook_proc(0, down, key_code_right_control);
    solo_hook_proc(0, down, key_code_right_control);
    solo_hook_proc(0, down, key_c);
    solo_hook_proc(0, up, key_code_right_control);
    solo_hook_proc(0, down, key_code_right_control);
    solo_hook_proc(0, up, key_code_right_control);
    EXPECT_EQ(take_events(), (std::vector<SoloEvent> { pressed, cancelled, pressed, released }));
    std::lock_guard guard(g_events_mutex);
    // Four entries, one per event, each true because the handler ran with both locks free.
    EXPECT_EQ(std::exchange(g_statics_free, {}), std::vector<bool>(4, true)) << "each event's handler ran unlocked";
}

// Each test starts with no solo key in the process-wide statics, whatever earlier tests left
// there.
class RegisterShortcut : public ::testing::Test, protected testing::AppWithFakes<> {
protected:
    RegisterShortcut() { set_solo_key(std::nullopt); }
};

TEST_F(RegisterShortcut, ChordIsRegisteredAndClearsTheSoloKey)
{
    ASSERT_TRUE(register_shortcut(app, "Solo:ShiftRight").has_value());
    // Registering a solo key makes the process-wide statics fire on that key.
    ASSERT_EQ(solo_key_step(solo_statics(), 0, down, key_code_right_shift), pressed);

    auto result = register_shortcut(app, "Ctrl+Shift+Space");
    ASSERT_TRUE(result.has_value());
    // Every register_shortcut starts with unregister_all, once for the solo text and once for the
    // chord, and only then registers the chord, with Ctrl written as Control.
    EXPECT_EQ(hot_keys.calls,
        (std::vector<std::string> { "unregister_all", "unregister_all", "register Control+Shift+Space" }));
    // The chord clears the solo key and the press made above.
    EXPECT_EQ(solo_statics().solo_key.copy(), std::nullopt);
    EXPECT_FALSE(solo_statics().solo_pressed.copy());
}

TEST_F(RegisterShortcut, SoloTextReleasesTheChordAndRegistersNothing)
{
    ASSERT_TRUE(register_shortcut(app, "Ctrl+Shift+Space").has_value());
    ASSERT_EQ(hot_keys.registered.size(), 1u);
    // Switching to a solo key releases the chord and registers nothing with the hot keys.
    ASSERT_TRUE(register_shortcut(app, "Solo:ShiftRight").has_value());
    EXPECT_TRUE(hot_keys.registered.empty());
    EXPECT_EQ(hot_keys.calls.back(), "unregister_all");
    EXPECT_EQ(solo_statics().solo_key.copy(), "ShiftRight");
}

TEST_F(RegisterShortcut, OddSoloNamesAreAccepted)
{
    // Any text after "Solo:" is stored and accepted, even names the step function never fires on;
    // substr(5) removes the five-character prefix.
    for (std::string text : { "Solo:Fn", "Solo:", "Solo:shiftright" }) {
        EXPECT_TRUE(register_shortcut(app, text).has_value()) << text;
        EXPECT_EQ(solo_statics().solo_key.copy(), text.substr(5));
    }
    EXPECT_TRUE(hot_keys.registered.empty());
}

// Without the exact "Solo:" prefix the whole text goes to the chord parser, which rejects it as an
// unknown key; the message wraps that reason in the French user text, and the solo key stays
// empty.
TEST_F(RegisterShortcut, ShortOrLowerCaseSoloTextsGoToTheChordParser)
{
    auto short_text = register_shortcut(app, "Solo");
    ASSERT_FALSE(short_text.has_value());
    EXPECT_EQ(
        short_text.error().message, "Raccourci impossible (unknown key \"Solo\"). Choisis une autre combinaison.");
    auto lower = register_shortcut(app, "solo:ShiftRight");
    ASSERT_FALSE(lower.has_value());
    EXPECT_EQ(lower.error().message,
        "Raccourci impossible (unknown key \"solo:ShiftRight\"). Choisis une autre combinaison.");
    EXPECT_EQ(solo_statics().solo_key.copy(), std::nullopt);
}

TEST_F(RegisterShortcut, RefusalFillsTheUserTextAndLeavesNoTrigger)
{
    // The solo key set here is cleared before the chord is tried, so the refusal below leaves
    // neither trigger active.
    ASSERT_TRUE(register_shortcut(app, "Solo:ControlRight").has_value());
    hot_keys.refuse_with = "BadAccess (attempt to access private resource denied)";
    auto result = register_shortcut(app, "Ctrl+Alt+KeyK");
    ASSERT_FALSE(result.has_value());
    // The hot-key refusal reason is placed, unchanged, inside the same French user text.
    EXPECT_EQ(result.error().message,
        "Raccourci impossible (BadAccess (attempt to access private resource denied)). "
        "Choisis une autre combinaison.");
    EXPECT_TRUE(hot_keys.registered.empty());
    EXPECT_EQ(solo_statics().solo_key.copy(), std::nullopt);
}

// With no handler from start-up, register_shortcut installs one that feeds the app's state
// machine; with nobody signed in, a press sends one island payload carrying the sign-in error.
TEST_F(RegisterShortcut, ChordEventsReachTheStateMachineWhenStartUpGaveNoHandler)
{
    ASSERT_FALSE(hot_keys.has_handler());
    ASSERT_TRUE(register_shortcut(app, "Ctrl+Shift+Space").has_value());
    ASSERT_TRUE(hot_keys.has_handler());
    // Nobody is signed in here, so a press shows the sign-in error.
    hot_keys.fire(hot_keys.registered.at(0), ShortcutState::Pressed);
    ASSERT_EQ(shell.payloads("island").size(), 1u);
    EXPECT_NE(shell.payloads("island")[0].find("Connecte-toi d'abord"), std::string::npos);
}

// A handler given at start-up stays in place: the press is counted by it exactly once.
TEST_F(RegisterShortcut, KeepsTheHandlerStartUpGave)
{
    int calls = 0;
    hot_keys.set_handler([&](Chord const&, ShortcutState) { ++calls; });
    ASSERT_TRUE(register_shortcut(app, "Ctrl+Shift+Space").has_value());
    hot_keys.fire(hot_keys.registered.at(0), ShortcutState::Pressed);
    EXPECT_EQ(calls, 1);
}

TEST_F(RegisterShortcut, FailedUnregistrationIsIgnored)
{
    // An unregistration error does not stop either a chord or a solo registration.
    hot_keys.unregister_error = "BadValue";
    EXPECT_TRUE(register_shortcut(app, "Alt+F9").has_value());
    EXPECT_EQ(hot_keys.calls.back(), "register Alt+F9");
    EXPECT_TRUE(register_shortcut(app, "Solo:AltRight").has_value());
}

}
}
