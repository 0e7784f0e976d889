// GoogleTest comes before the X headers, whose macros (None, Bool) clash with it.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include "app/app.hpp"
#include "dictation/dictation_seams.hpp"
#include "dictation/state_machine.hpp"
#include "dictation/transcribe_job.hpp"
#include "dictation/trigger_keys.hpp"
#include "fakes/fake_credential_store.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/manual_task_runner.hpp"
#include "platform/hot_keys.hpp"
#include "platform/key_hook.hpp"
#include "platform/linux/x11_chord_grab_pause.hpp"
#include "platform/linux/x11_chord_grab_pause_seams.hpp"
#include "platform/linux/x11_foreground_window.hpp"
#include "platform/linux/x11_hot_keys.hpp"
#include "platform/linux/x11_key_hook.hpp"
#include "platform/linux/xtest_key_simulator.hpp"
#include "service/session_token.hpp"
#include "support/eventually.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <glib.h>
#include <mutex>
#include <thread>
#include <vector>

namespace oryn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using oryn::testing::eventually;

// As in the program, Xlib is made thread-safe before the first connection.
[[maybe_unused]] Status const xlib_threads = XInitThreads();

void xdotool(std::string const& arguments)
{
    std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs the main loop of this thread until the condition holds or time runs out.
bool pump_until(std::function<bool()> const& done, std::chrono::milliseconds timeout = 30s)
{
    return eventually(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) { }
            return done();
        },
        timeout);
}

struct Delivery {
    platform::ShortcutState state;
    std::thread::id thread;
    Clock::time_point at;
    std::string code;
};

class Deliveries {
public:
    void add(platform::Chord const& chord, platform::ShortcutState state)
    {
        std::lock_guard guard(m_mutex);
        m_items.push_back({ state, std::this_thread::get_id(), Clock::now(), chord.code });
    }
    std::vector<Delivery> items()
    {
        std::lock_guard guard(m_mutex);
        return m_items;
    }
    std::size_t size() { return items().size(); }
    // The deliveries so far, each as its key code and "+" for a press or "-"
    // for a release ("F9+").
    std::vector<std::string> sequence()
    {
        std::vector<std::string> out;
        for (auto const& item : items())
            out.push_back(item.code + (item.state == platform::ShortcutState::Pressed ? "+" : "-"));
        return out;
    }
    bool has(std::string const& step)
    {
        auto steps = sequence();
        return std::find(steps.begin(), steps.end(), step) != steps.end();
    }

private:
    std::mutex m_mutex;
    std::vector<Delivery> m_items;
};

std::unique_ptr<platform::X11HotKeys> hot_keys_with(Deliveries& deliveries)
{
    auto hot_keys = platform::make_x11_hot_keys();
    EXPECT_TRUE(hot_keys.has_value()) << hot_keys.error().message;
    if (!hot_keys)
        return nullptr;
    (*hot_keys)->set_handler(
        [&deliveries](platform::Chord const& chord, platform::ShortcutState state) { deliveries.add(chord, state); });
    return std::move(*hot_keys);
}

void register_chords(platform::HotKeys& hot_keys, std::initializer_list<char const*> shortcuts)
{
    for (char const* shortcut : shortcuts) {
        auto chord = platform::parse_chord(shortcut);
        ASSERT_TRUE(chord.has_value()) << shortcut;
        ASSERT_TRUE(hot_keys.register_chord(*chord).has_value()) << shortcut;
    }
}

// Taps F10, a chord registered for the purpose, and waits until its release
// has been delivered. The server sends the key events in order and the
// listener reports the releases in order, so whatever the keys sent before it
// were to deliver has been delivered by then: a check that nothing more came
// needs no wait of its own.
void tap_sentinel(Deliveries& deliveries)
{
    auto releases = [&] {
        auto steps = deliveries.sequence();
        return std::count(steps.begin(), steps.end(), "F10-");
    };
    auto before = releases();
    xdotool("key F10");
    ASSERT_TRUE(pump_until([&] { return releases() > before; })) << "the sentinel key F10 came through";
}

class Triggers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs inside scripts/desktop-session"; }
    void TearDown() override { xdotool("keyup Control_L Shift_L Shift_R Alt_L Super_L space Control_R c F9 F10"); }
};

TEST_F(Triggers, ChordPressOnTheMainThreadReleaseFromTheListener)
{
    Deliveries deliveries;
    auto hot_keys = hot_keys_with(deliveries);
    ASSERT_TRUE(hot_keys);
    App app;
    app.platform.hot_keys = hot_keys.get();
    ASSERT_TRUE(register_shortcut(app, "Ctrl+Shift+Space").has_value());
    register_chords(*hot_keys, { "F10" });

    xdotool("keydown ctrl+shift+space");
    ASSERT_TRUE(pump_until([&] { return deliveries.has("Space+"); }));
    // Held until the server's auto-repeat has started.
    ASSERT_TRUE(pump_until([&] { return hot_keys->key_counts().repeats > 0; })) << "the held key repeats";
    auto up_at = Clock::now();
    xdotool("keyup space");
    // The release comes while the modifiers are still down: only the main key
    // counts.
    ASSERT_TRUE(pump_until([&] { return deliveries.has("Space-"); }));
    xdotool("keyup ctrl+shift");
    auto release_at = deliveries.items()[1].at;
    auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(release_at - up_at);
    std::printf("release reported %lld ms after the key went up (xdotool start-up included)\n",
        static_cast<long long>(latency.count()));

    // A second physical press is a second press.
    xdotool("key ctrl+shift+space");
    ASSERT_TRUE(pump_until([&] { return deliveries.size() >= 4; }));
    tap_sentinel(deliveries);
    auto items = deliveries.items();
    ASSERT_EQ(
        deliveries.sequence(), (std::vector<std::string> { "Space+", "Space-", "Space+", "Space-", "F10+", "F10-" }))
        << "one press and one release each time, auto-repeat filtered";
    EXPECT_EQ(items[0].thread, std::this_thread::get_id());
    EXPECT_NE(items[1].thread, std::this_thread::get_id());
    EXPECT_EQ(items[2].thread, std::this_thread::get_id());
    EXPECT_NE(items[3].thread, std::this_thread::get_id());
}

TEST_F(Triggers, ChordStartsAndStopsARecording)
{
    auto hot_keys = platform::make_x11_hot_keys();
    ASSERT_TRUE(hot_keys.has_value());
    fakes::FakeShell shell;
    fakes::FakeCredentialStore credentials;
    fakes::ManualTaskRunner tasks;
    App app;
    app.config.app_id = "app.oryn.test";
    app.platform.shell = &shell;
    app.platform.credentials = &credentials;
    app.platform.hot_keys = hot_keys->get();
    app.tasks = &tasks;
    credentials.put("app.oryn.test", "session", encode_token("session-token"));

    std::mutex mutex;
    std::vector<std::thread::id> recorder_starts;
    std::vector<std::thread::id> stops;
    DictationSeams seams;
    app.dictation = &seams;
    seams.recorder_body = [&](RecorderArgs args) {
        {
            std::lock_guard guard(mutex);
            recorder_starts.push_back(std::this_thread::get_id());
        }
        args.samples->lock()->assign(16000, 1); // one second
        args.ready_tx.send({});
        args.stop_rx->wait();
    };
    std::vector<TranscribeJob> jobs;
    seams.transcribe = [&](TranscribeJob job) { jobs.push_back(std::move(job)); };

    ASSERT_TRUE(register_shortcut(app, "Ctrl+Shift+Space").has_value());
    xdotool("keydown ctrl+shift+space");
    ASSERT_TRUE(pump_until([&] { return app.shared.recorder.lock()->stop_tx != nullptr; }));
    EXPECT_EQ(shell.payloads("island").size(), 1u);
    xdotool("keyup space");
    ASSERT_TRUE(pump_until([&] { return app.shared.recorder.lock()->stop_tx == nullptr; }));
    xdotool("keyup ctrl+shift");
    pump_until([&] { return tasks.run_all() > 0; });

    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].wav.size(), 44u + 2 * 16000);
    auto payloads = shell.payloads("island");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_NE(payloads[0].find(R"("state":"listening")"), std::string::npos);
    EXPECT_EQ(recorder_starts.size(), 1u);

    (void)hot_keys.value()->unregister_all();
}

TEST_F(Triggers, UnregisteredChordNoLongerFires)
{
    Deliveries deliveries;
    auto hot_keys = hot_keys_with(deliveries);
    ASSERT_TRUE(hot_keys);
    App app;
    app.platform.hot_keys = hot_keys.get();
    ASSERT_TRUE(register_shortcut(app, "Ctrl+Alt+KeyK").has_value());
    ASSERT_TRUE(register_shortcut(app, "Solo:ShiftRight").has_value());
    register_chords(*hot_keys, { "F10" });
    xdotool("key ctrl+alt+k");
    tap_sentinel(deliveries);
    EXPECT_EQ(deliveries.sequence(), (std::vector<std::string> { "F10+", "F10-" }));
    // Switching back grabs it again.
    ASSERT_TRUE(register_shortcut(app, "Ctrl+Alt+KeyK").has_value());
    xdotool("key ctrl+alt+k");
    EXPECT_TRUE(pump_until([&] { return deliveries.has("KeyK-"); }));
}

TEST_F(Triggers, ChordHeldByAnotherClientIsRefusedWithTheServersText)
{
    Deliveries other_deliveries;
    auto other = hot_keys_with(other_deliveries); // its own X connection: another client
    ASSERT_TRUE(other);
    auto chord = platform::parse_chord("Ctrl+Shift+KeyJ");
    ASSERT_TRUE(chord.has_value());
    ASSERT_TRUE(other->register_chord(*chord).has_value());
    xdotool("key ctrl+shift+j");
    ASSERT_TRUE(pump_until([&] { return other_deliveries.size() >= 2; })) << "the holder gets its chord";

    Deliveries deliveries;
    auto hot_keys = hot_keys_with(deliveries);
    ASSERT_TRUE(hot_keys);
    App app;
    app.platform.hot_keys = hot_keys.get();
    ASSERT_TRUE(register_shortcut(app, "Solo:ControlRight").has_value());
    auto result = register_shortcut(app, "Ctrl+Shift+KeyJ");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("Raccourci impossible (BadAccess")) << result.error().message;
    EXPECT_TRUE(result.error().message.ends_with("). Choisis une autre combinaison.")) << result.error().message;
    EXPECT_EQ(solo_statics().solo_key.copy(), std::nullopt) << "no trigger is left active";

    // The refused client got nothing; the holder still gets its chord.
    register_chords(*hot_keys, { "F10" });
    xdotool("key ctrl+shift+j");
    EXPECT_TRUE(pump_until([&] { return other_deliveries.size() >= 4; }));
    tap_sentinel(deliveries);
    EXPECT_EQ(deliveries.sequence(), (std::vector<std::string> { "F10+", "F10-" }));

    // A refusal leaves no half grab behind: once the holder lets go, the
    // combination (with Num Lock on, too) can be taken.
    ASSERT_TRUE(other->unregister_all().has_value());
    ASSERT_TRUE(register_shortcut(app, "Ctrl+Shift+KeyJ").has_value());
    xdotool("key Num_Lock");
    xdotool("key ctrl+shift+j");
    xdotool("key Num_Lock");
    EXPECT_TRUE(pump_until([&] { return deliveries.has("KeyJ-"); }));
}

TEST_F(Triggers, KeyMissingFromTheKeyboardIsRefused)
{
    Deliveries deliveries;
    auto hot_keys = hot_keys_with(deliveries);
    ASSERT_TRUE(hot_keys);
    App app;
    app.platform.hot_keys = hot_keys.get();
    auto unknown = register_shortcut(app, "Ctrl+Hyper");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "Raccourci impossible (unknown key \"Hyper\"). Choisis une autre combinaison.");
}

// A plain window of the test's own that records the keys it receives.
class FocusedWindow {
public:
    explicit FocusedWindow(char const* title = nullptr, bool ewmh_title = true)
    {
        m_display = XOpenDisplay(nullptr);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | FocusChangeMask);
        if (title) {
            if (ewmh_title) {
                XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False),
                    XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(title), static_cast<int>(std::strlen(title)));
            } else {
                XStoreName(m_display, m_window, title);
            }
        }
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
    }
    ~FocusedWindow()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

    Window id() const { return m_window; }

    // Gives it the focus once it is mapped, as a click would; false when the
    // window manager has not mapped it within a generous while. The focus
    // may only be set on a viewable window: the server refuses it otherwise.
    [[nodiscard]] bool focus()
    {
        bool viewable = eventually(
            [&] {
                XWindowAttributes attributes;
                XGetWindowAttributes(m_display, m_window, &attributes);
                return attributes.map_state == IsViewable;
            },
            30s);
        if (!viewable)
            return false;
        Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: honoured at once
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(
            m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
        return true;
    }

    // Keysyms of the key presses received so far.
    std::vector<KeySym> pressed()
    {
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress) {
                m_pressed.push_back(XLookupKeysym(&event.xkey, 0));
                m_pressed_codes.push_back(event.xkey.keycode);
            }
        }
        return m_pressed;
    }

    // Key codes of the key presses received so far.
    std::vector<unsigned> pressed_codes()
    {
        pressed();
        return m_pressed_codes;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    std::vector<KeySym> m_pressed;
    std::vector<unsigned> m_pressed_codes;
};

bool wait_active(Window window);

// Moves the C key to a spare key code while it lives, as a change of layout
// would, and puts the keyboard back as it was at the end.
class MovedCKey {
public:
    MovedCKey()
        : m_display(XOpenDisplay(nullptr))
    {
        XDisplayKeycodes(m_display, &m_min, &m_max);
        int count = m_max - m_min + 1;
        KeySym* map = XGetKeyboardMapping(m_display, static_cast<KeyCode>(m_min), count, &m_per_code);
        m_old = XKeysymToKeycode(m_display, XK_c);
        for (int code = m_max; code >= m_min && m_spare == 0; --code) {
            KeySym const* syms = map + (code - m_min) * m_per_code;
            if (std::all_of(syms, syms + m_per_code, [](KeySym sym) { return sym == NoSymbol; }))
                m_spare = static_cast<KeyCode>(code);
        }
        if (m_old != 0)
            m_saved.assign(map + (m_old - m_min) * m_per_code, map + (m_old - m_min + 1) * m_per_code);
        XFree(map);
        if (m_spare == 0 || m_old == 0)
            return;
        KeySym c = XK_c;
        KeySym other = XK_F20;
        XChangeKeyboardMapping(m_display, m_spare, 1, &c, 1);
        XChangeKeyboardMapping(m_display, m_old, 1, &other, 1);
        XSync(m_display, False);
    }
    ~MovedCKey()
    {
        if (m_spare != 0 && m_old != 0) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(m_display, m_old, m_per_code, m_saved.data(), 1);
            XChangeKeyboardMapping(m_display, m_spare, 1, &none, 1);
        }
        XSync(m_display, False);
        XCloseDisplay(m_display);
    }

    KeyCode old_code() const { return m_old; }
    KeyCode spare_code() const { return m_spare; }

private:
    Display* m_display;
    int m_min = 0;
    int m_max = 0;
    int m_per_code = 0;
    KeyCode m_old = 0;
    KeyCode m_spare = 0;
    std::vector<KeySym> m_saved;
};

// The keystrokes keep their connection to the server from one paste to the
// next: a layout changed in between must still be followed.
TEST_F(Triggers, KeystrokesFollowALayoutChangedBetweenTwoPastes)
{
    auto simulator = platform::make_xtest_key_simulator();
    FocusedWindow window;
    ASSERT_TRUE(window.focus()) << "the window manager never mapped the test window";
    ASSERT_TRUE(wait_active(window.id()));
    auto type_c = [&] {
        auto strokes = simulator->create();
        ASSERT_TRUE(strokes.has_value()) << strokes.error().message;
        ASSERT_TRUE((**strokes).character(U'c', platform::KeyDirection::Click).has_value());
    };
    auto code_received = [&](unsigned code) {
        return pump_until(
            [&] {
                auto codes = window.pressed_codes();
                return std::find(codes.begin(), codes.end(), code) != codes.end();
            },
            30s);
    };

    Display* display = XOpenDisplay(nullptr);
    KeyCode const original = XKeysymToKeycode(display, XK_c);
    XCloseDisplay(display);
    type_c();
    ASSERT_TRUE(code_received(original));

    MovedCKey moved;
    ASSERT_NE(moved.spare_code(), 0) << "the keyboard has no spare key code";
    type_c();
    EXPECT_TRUE(code_received(moved.spare_code())) << "the C was typed on its new key";
}

struct HeldChord {
    char const* shortcut;
    char const* keys; // as xdotool names them
};

// The copy and paste keystrokes that follow a press (in toggle mode the stop
// comes with the press) must reach the focused window while the chord is still
// held, before and after the server's auto-repeat has started.
TEST_F(Triggers, KeystrokesSentWhileAChordIsHeldReachTheFocusedWindow)
{
    for (HeldChord chord : { HeldChord { "Ctrl+Shift+Space", "ctrl+shift+space" },
             HeldChord { "Control+Space", "ctrl+space" }, HeldChord { "F9", "F9" } }) {
        SCOPED_TRACE(chord.shortcut);
        Deliveries deliveries;
        auto hot_keys = hot_keys_with(deliveries);
        ASSERT_TRUE(hot_keys);
        App app;
        app.platform.hot_keys = hot_keys.get();
        ASSERT_TRUE(register_shortcut(app, chord.shortcut).has_value());
        register_chords(*hot_keys, { "F10" });
        auto simulator = platform::make_xtest_key_simulator();
        FocusedWindow window;
        ASSERT_TRUE(window.focus()) << "the window manager never mapped the test window";
        ASSERT_TRUE(wait_active(window.id()));

        xdotool(std::string("keydown ") + chord.keys);
        ASSERT_TRUE(pump_until([&] { return deliveries.size() >= 1; }, 30s));
        auto copy = [&](std::size_t already_seen) {
            // What a copy keystroke does: Control down, C, Control up.
            {
                auto strokes = simulator->create();
                ASSERT_TRUE(strokes.has_value()) << strokes.error().message;
                auto& keys = **strokes;
                ASSERT_TRUE(keys.control(platform::KeyDirection::Press).has_value());
                ASSERT_TRUE(keys.character(U'c', platform::KeyDirection::Click).has_value());
                ASSERT_TRUE(keys.control(platform::KeyDirection::Release).has_value());
            }
            EXPECT_TRUE(pump_until(
                [&] {
                    auto keys = window.pressed();
                    return static_cast<std::size_t>(std::count(keys.begin(), keys.end(), XK_c)) > already_seen;
                },
                30s))
                << "the C key reached the focused window (key presses of no chord that the hot keys read, "
                   "taken from the window by a grab: "
                << hot_keys->key_counts().foreign << ")";
        };
        copy(0);
        // The C of the keystrokes ended the auto-repeat of the chord's key:
        // the server repeats the key pressed last only. (Their Control also
        // let go of the Control held here, as both come from the same test
        // device.) The chord is pressed anew and held until its key repeats
        // and a repeat has made the chord's grab the keyboard's grab again.
        xdotool(std::string("keyup ") + chord.keys);
        xdotool(std::string("keydown ") + chord.keys);
        ASSERT_TRUE(pump_until([&] { return deliveries.size() >= 3; }, 30s));
        ASSERT_TRUE(pump_until([&] { return hot_keys->key_counts().repeats > 0; }, 30s)) << "the held key repeats";
        copy(1);
        xdotool(std::string("keyup ") + chord.keys);
        ASSERT_TRUE(pump_until([&] { return deliveries.size() >= 4; }, 30s));

        // The chord is grabbed again: the next press fires, once.
        xdotool(std::string("key ") + chord.keys);
        ASSERT_TRUE(pump_until([&] { return deliveries.size() >= 6; }, 30s));
        tap_sentinel(deliveries);
        std::string const code = platform::parse_chord(chord.shortcut)->code;
        EXPECT_EQ(deliveries.sequence(),
            (std::vector<std::string> {
                code + "+", code + "-", code + "+", code + "-", code + "+", code + "-", "F10+", "F10-" }));
        ASSERT_TRUE(hot_keys->unregister_all().has_value());
    }
}

// The server's auto-repeat interval, read once.
std::chrono::milliseconds repeat_interval()
{
    static std::chrono::milliseconds const interval = [] {
        Display* display = XOpenDisplay(nullptr);
        unsigned delay = 0;
        unsigned interval = 0;
        XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval);
        XCloseDisplay(display);
        return std::chrono::milliseconds(std::max(interval, 1u));
    }();
    return interval;
}

// While the chord's key repeats, each repeat that meets the chord's passive
// grab makes it the keyboard's grab again. A pause must leave the keyboard
// free all the same, however long the server takes between its requests: the
// gap between them is widened here to a few repeats, and another client's
// keyboard grab must succeed during every pause.
TEST_F(Triggers, PausedGrabsLeaveTheKeyboardFreeWhileTheChordKeyRepeats)
{
    Deliveries deliveries;
    auto hot_keys = hot_keys_with(deliveries);
    ASSERT_TRUE(hot_keys);
    auto chord = platform::parse_chord("F9");
    ASSERT_TRUE(chord.has_value());
    ASSERT_TRUE(hot_keys->register_chord(*chord).has_value());
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    struct Gap {
        Gap()
        {
            (void)repeat_interval();
            platform::grab_pause_seams::between_steps = [] { std::this_thread::sleep_for(4 * repeat_interval()); };
        }
        ~Gap() { platform::grab_pause_seams::between_steps = nullptr; }
    } gap;

    xdotool("keydown F9");
    ASSERT_TRUE(pump_until([&] { return deliveries.size() >= 1; }, 30s));
    int refused = 0;
    for (int pause = 0; pause < 20; ++pause) {
        // A repeat read since the last pause shows that the chord's grab
        // holds the keyboard again.
        auto repeats = hot_keys->key_counts().repeats;
        ASSERT_TRUE(pump_until([&] { return hot_keys->key_counts().repeats > repeats; }, 30s))
            << "the held key repeats";
        int status = GrabSuccess;
        {
            platform::ChordGrabPause grabs_lifted;
            status = XGrabKeyboard(probe, DefaultRootWindow(probe), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            XUngrabKeyboard(probe, CurrentTime);
            XSync(probe, False);
        }
        if (status != GrabSuccess)
            ++refused;
    }
    EXPECT_EQ(refused, 0) << "of 20 pauses, the keyboard was still grabbed during " << refused;
    XCloseDisplay(probe);
    xdotool("keyup F9");
    EXPECT_TRUE(pump_until([&] { return deliveries.size() >= 2; }, 30s));
}

std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// One listener, which lives as long as the hot keys, hears the releases of
// every chord: chords held together start no thread of their own, and each
// one's release is reported when its own key goes up.
TEST_F(Triggers, ChordsHeldTogetherShareOneReleaseListener)
{
    Deliveries deliveries;
    auto hot_keys = hot_keys_with(deliveries);
    ASSERT_TRUE(hot_keys);
    register_chords(*hot_keys, { "F9", "F10" });
    auto const threads = thread_count();

    xdotool("keydown F9");
    ASSERT_TRUE(pump_until([&] { return deliveries.has("F9+"); }, 30s));
    xdotool("keydown F10");
    ASSERT_TRUE(pump_until([&] { return deliveries.has("F10+"); }, 30s));
    EXPECT_EQ(thread_count(), threads) << "no thread per held chord";
    xdotool("keyup F10");
    ASSERT_TRUE(pump_until([&] { return deliveries.has("F10-"); }, 30s));
    xdotool("keyup F9");
    ASSERT_TRUE(pump_until([&] { return deliveries.has("F9-"); }, 30s));
    EXPECT_EQ(deliveries.sequence(), (std::vector<std::string> { "F9+", "F10+", "F10-", "F9-" }));
    EXPECT_EQ(thread_count(), threads);
}

// A pause only lifts the grabs: even while a chord's modifier is held, it
// neither waits nor runs the main loop, whose callbacks would then run inside
// whatever created the pause.
TEST_F(Triggers, PauseRunsNoMainLoopWhileAChordModifierIsHeld)
{
    Deliveries deliveries;
    auto hot_keys = hot_keys_with(deliveries);
    ASSERT_TRUE(hot_keys);
    register_chords(*hot_keys, { "Ctrl+Shift+Space" });
    xdotool("keydown Shift_L");
    bool ran = false;
    g_idle_add(
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &ran);
    {
        platform::ChordGrabPause grabs_lifted;
        EXPECT_FALSE(ran) << "a callback of the main loop ran inside the pause";
    }
    xdotool("keyup Shift_L");
    EXPECT_TRUE(pump_until([&] { return ran; }, 30s));
}

platform::ModifierSet modifiers_held_seen_from_another_thread(platform::KeySimulator& keys)
{
    platform::ModifierSet held = 0;
    std::thread([&] { held = keys.modifiers_held(); }).join();
    return held;
}

// The keystrokes ask, from a thread of their own, which modifiers the user
// still holds, a solo trigger's own key as much as a chord's.
TEST_F(Triggers, ModifiersHeldAreSeenFromAnyThread)
{
    auto keys = platform::make_xtest_key_simulator();
    struct Case {
        char const* key; // held, as xdotool names it; empty for none
        platform::ModifierSet held;
    };
    for (Case const& row :
        { Case { "", 0 }, Case { "Shift_L", platform::modifier_shift }, Case { "Shift_R", platform::modifier_shift },
            Case { "Alt_L", platform::modifier_alt }, Case { "Super_L", platform::modifier_super },
            Case { "Control_L", platform::modifier_control }, Case { "Control_R", platform::modifier_control } }) {
        SCOPED_TRACE(row.key);
        if (*row.key)
            xdotool(std::string("keydown ") + row.key);
        EXPECT_EQ(modifiers_held_seen_from_another_thread(*keys), row.held);
        if (*row.key)
            xdotool(std::string("keyup ") + row.key);
    }
    EXPECT_EQ(modifiers_held_seen_from_another_thread(*keys), 0);
}

// Letting go of held modifiers through the keystrokes leaves them up for the
// whole desktop, and nothing else.
TEST_F(Triggers, KeystrokesLetGoOfExactlyTheModifiersAsked)
{
    auto keys = platform::make_xtest_key_simulator();
    xdotool("keydown Shift_R Super_L Control_L");
    {
        auto strokes = keys->create();
        ASSERT_TRUE(strokes.has_value());
        EXPECT_EQ((*strokes)->held_modifiers(),
            platform::modifier_shift | platform::modifier_super | platform::modifier_control);
        ASSERT_TRUE((*strokes)->let_go(platform::modifier_shift | platform::modifier_super).has_value());
        EXPECT_EQ((*strokes)->held_modifiers(), platform::modifier_control);
    }
    EXPECT_EQ(modifiers_held_seen_from_another_thread(*keys), platform::modifier_control);
    xdotool("keyup Shift_R Super_L Control_L");
    EXPECT_EQ(modifiers_held_seen_from_another_thread(*keys), 0);
}

struct HookFeed {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> raw; // message, key code
    std::vector<SoloEvent> events;
    std::vector<std::thread::id> event_threads;
};

HookFeed& feed()
{
    static auto* f = new HookFeed();
    return *f;
}

// The hook thread runs for the rest of the test program, as in the product.
void start_hook_once()
{
    static bool started = [] {
        hook_handler().set([](SoloEvent event) {
            std::lock_guard guard(feed().mutex);
            feed().events.push_back(event);
            feed().event_threads.push_back(std::this_thread::get_id());
        });
        static auto hook = platform::make_x11_key_hook();
        std::thread([] {
            hook->run([](int code, std::uint32_t message, std::uint32_t key_code) {
                {
                    std::lock_guard guard(feed().mutex);
                    feed().raw.emplace_back(message, key_code);
                }
                solo_hook_proc(code, message, key_code);
            });
        }).detach();
        return true;
    }();
    (void)started;
}

std::vector<SoloEvent> take_solo_events()
{
    std::lock_guard guard(feed().mutex);
    feed().event_threads.clear();
    return std::exchange(feed().events, {});
}

bool saw_raw(std::uint32_t message, std::uint32_t key_code)
{
    std::lock_guard guard(feed().mutex);
    for (auto const& [m, k] : feed().raw) {
        if (m == message && k == key_code)
            return true;
    }
    return false;
}

// How many raw events the hook has read so far.
std::size_t raw_count()
{
    std::lock_guard guard(feed().mutex);
    return feed().raw.size();
}

// Waits until the hook has read the raw event after the first `from` ones.
bool wait_raw_after(std::size_t from, std::uint32_t message, std::uint32_t key_code)
{
    return eventually(
        [&] {
            std::lock_guard guard(feed().mutex);
            auto const& raw = feed().raw;
            return std::find(raw.begin() + static_cast<std::ptrdiff_t>(std::min(from, raw.size())), raw.end(),
                       std::pair { message, key_code })
                != raw.end();
        },
        30s);
}

void wait_for_hook()
{
    // The hook selects its events on a thread of its own; a probe key shows
    // when it is listening.
    bool listening = eventually(
        [] {
            if (saw_raw(platform::key_down_message, platform::key_code_left_shift))
                return true;
            xdotool("key Shift_L");
            return false;
        },
        30s);
    ASSERT_TRUE(listening);
}

// Taps F11, which is no solo key, and waits until the hook has read its
// release. The hook reads the keys in order, so whatever the keys before it
// were to report has been reported by then.
void tap_hook_sentinel()
{
    auto from = raw_count();
    xdotool("key F11");
    ASSERT_TRUE(wait_raw_after(from, platform::key_up_message, platform::key_code_other))
        << "the sentinel key F11 came through";
}

bool wait_events(std::size_t count)
{
    return eventually(
        [&] {
            std::lock_guard guard(feed().mutex);
            return feed().events.size() >= count;
        },
        30s);
}

TEST_F(Triggers, SoloKeyAloneThenInterruptedAndKeysStillReachTheFocusedWindow)
{
    start_hook_once();
    App app;
    ASSERT_TRUE(register_shortcut(app, "Solo:ControlRight").has_value());
    wait_for_hook();
    FocusedWindow window;
    ASSERT_TRUE(window.focus()) << "the window manager never mapped the test window";
    ASSERT_TRUE(wait_active(window.id()));
    tap_hook_sentinel();
    take_solo_events();

    xdotool("keydown Control_R");
    // Held until the hook has reported the press. The keyboard's map does not
    // auto-repeat Control keys, and raw events never carry repeats, so a
    // longer hold shows the hook nothing more.
    ASSERT_TRUE(wait_events(1));
    xdotool("keyup Control_R");
    ASSERT_TRUE(wait_events(2));
    tap_hook_sentinel();
    {
        std::lock_guard guard(feed().mutex);
        for (auto id : feed().event_threads)
            EXPECT_NE(id, std::this_thread::get_id()) << "events come from the hook thread";
    }
    EXPECT_EQ(take_solo_events(), (std::vector<SoloEvent> { solo_event_pressed, solo_event_released }));

    xdotool("keydown Control_R");
    xdotool("key c");
    xdotool("keyup Control_R");
    ASSERT_TRUE(wait_events(2));
    tap_hook_sentinel();
    EXPECT_EQ(take_solo_events(), (std::vector<SoloEvent> { solo_event_pressed, solo_event_cancelled }));

    // Nothing was grabbed: the window saw right Ctrl and the C key.
    std::vector<KeySym> keys;
    (void)eventually(
        [&] {
            keys = window.pressed();
            return std::count(keys.begin(), keys.end(), XK_Control_R) >= 2
                && std::count(keys.begin(), keys.end(), XK_c) >= 1;
        },
        30s);
    EXPECT_GE(std::count(keys.begin(), keys.end(), XK_Control_R), 2);
    EXPECT_GE(std::count(keys.begin(), keys.end(), XK_c), 1);
}

TEST_F(Triggers, SoloKeyIsSeenWhileAnotherClientGrabsTheKeyboard)
{
    start_hook_once();
    App app;
    ASSERT_TRUE(register_shortcut(app, "Solo:ControlRight").has_value());
    wait_for_hook();
    take_solo_events();

    // A menu, a lock screen or a window manager's own shortcut holds the
    // keyboard: the solo key must still be seen going down and up.
    Display* grabber = XOpenDisplay(nullptr);
    ASSERT_NE(grabber, nullptr);
    ASSERT_EQ(XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XSync(grabber, False);
    xdotool("keydown Control_R");
    xdotool("keyup Control_R");
    bool seen = wait_events(2);
    XUngrabKeyboard(grabber, CurrentTime);
    XCloseDisplay(grabber);
    ASSERT_TRUE(seen);
    EXPECT_EQ(take_solo_events(), (std::vector<SoloEvent> { solo_event_pressed, solo_event_released }));
}

TEST_F(Triggers, HookMapsTheRightHandModifiers)
{
    start_hook_once();
    wait_for_hook();
    set_solo_key(std::nullopt); // a chord in use: the hook reports nothing
    take_solo_events();
    auto from = raw_count();
    xdotool("key Shift_R Control_R Super_R Alt_R a");
    // The A key comes last: once its release is in, so is everything before.
    ASSERT_TRUE(wait_raw_after(from, platform::key_up_message, platform::key_code_other));
    EXPECT_TRUE(wait_raw_after(from, platform::key_down_message, platform::key_code_right_shift));
    EXPECT_TRUE(wait_raw_after(from, platform::key_up_message, platform::key_code_right_shift));
    EXPECT_TRUE(wait_raw_after(from, platform::key_down_message, platform::key_code_right_control));
    EXPECT_TRUE(wait_raw_after(from, platform::key_down_message, platform::key_code_right_meta));
    EXPECT_TRUE(wait_raw_after(from, platform::key_down_message, platform::key_code_right_alt));
    EXPECT_TRUE(wait_raw_after(from, platform::key_down_message, platform::key_code_other));
    EXPECT_TRUE(take_solo_events().empty());
}

TEST(KeyCodes, RightAltAndAltGrShareOneCode)
{
    EXPECT_EQ(platform::hook_key_code(XK_ISO_Level3_Shift), platform::key_code_right_alt);
    EXPECT_EQ(platform::hook_key_code(XK_Alt_R), platform::key_code_right_alt);
    EXPECT_EQ(platform::hook_key_code(XK_Super_R), platform::key_code_right_meta);
    EXPECT_EQ(platform::hook_key_code(XK_Control_R), platform::key_code_right_control);
    EXPECT_EQ(platform::hook_key_code(XK_Shift_R), platform::key_code_right_shift);
    EXPECT_EQ(platform::hook_key_code(XK_Escape), platform::key_code_other);
}

bool wait_active(Window window)
{
    Display* display = XOpenDisplay(nullptr);
    Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    bool found = eventually(
        [&] {
            Atom type;
            int format;
            unsigned long items, remaining;
            unsigned char* data = nullptr;
            bool is_active = false;
            if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format,
                    &items, &remaining, &data)
                    == Success
                && data && items == 1)
                is_active = reinterpret_cast<unsigned long*>(data)[0] == window;
            if (data)
                XFree(data);
            return is_active;
        },
        30s);
    XCloseDisplay(display);
    return found;
}

TEST_F(Triggers, ForegroundTitleFromEwmhOrWmName)
{
    auto foreground = platform::make_x11_foreground_window();
    {
        FocusedWindow window("Document — Éditeur");
        ASSERT_TRUE(window.focus()) << "the window manager never mapped the test window";
        ASSERT_TRUE(wait_active(window.id()));
        EXPECT_EQ(foreground->active_window_title(), "Document — Éditeur");
    }
    {
        FocusedWindow window("plain title", false);
        ASSERT_TRUE(window.focus()) << "the window manager never mapped the test window";
        ASSERT_TRUE(wait_active(window.id()));
        EXPECT_EQ(foreground->active_window_title(), "plain title");
    }
}

}
}
