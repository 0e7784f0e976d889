#include "platform/linux/x11_release_listener.hpp"

#include <X11/extensions/XInput2.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace oryn::platform {

namespace {

constexpr auto key_map_interval = std::chrono::milliseconds(50);

}

Result<std::unique_ptr<ReleaseListener>> ReleaseListener::create()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return fail("cannot open the X display");
    int opcode = -1;
    int first_event = 0;
    int first_error = 0;
    // From 2.1 on, raw events reach the root window during another client's
    // keyboard grab too.
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &first_event, &first_error)
        || XIQueryVersion(display.get(), &major, &minor) != Success)
        opcode = -1;
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0)
        return fail(std::string("cannot create an event descriptor: ") + std::strerror(errno));
    std::unique_ptr<ReleaseListener> listener(new ReleaseListener(std::move(display), opcode, wake_fd));
    try {
        listener->m_thread = std::thread([raw = listener.get()] { raw->run(); });
    } catch (std::system_error const& error) {
        return fail(std::string("cannot start the release listener: ") + error.what());
    }
    return listener;
}

ReleaseListener::ReleaseListener(DisplayPtr display, int opcode, int wake_fd)
    : m_display(std::move(display))
    , m_opcode(opcode)
    , m_wake_fd(wake_fd)
{
}

ReleaseListener::~ReleaseListener()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard guard(m_mutex);
            m_stopping = true;
        }
        std::uint64_t one = 1;
        (void)::write(m_wake_fd, &one, sizeof one);
        m_thread.join();
    }
    ::close(m_wake_fd);
}

void ReleaseListener::watch(KeyCode keycode, Released released)
{
    {
        std::lock_guard guard(m_mutex);
        m_new.push_back({ keycode, std::move(released), 0 });
    }
    std::uint64_t one = 1;
    (void)::write(m_wake_fd, &one, sizeof one);
}

void ReleaseListener::run()
{
    while (take_new_watches()) {
        if (m_watches.empty()) {
            select_releases(false);
            // Nothing is held: the thread sleeps until a key is watched.
            pollfd wake { m_wake_fd, POLLIN, 0 };
            (void)::poll(&wake, 1, -1);
            continue;
        }
        // Once the selection is in place no release can slip by unheard: the
        // first look at the key map comes after it.
        select_releases(true);
        report_keys_up();
        if (!m_watches.empty())
            wait_for_release();
    }
}

// Moves the watches given since the last call to the thread's list; false
// once the listener is ending.
bool ReleaseListener::take_new_watches()
{
    std::uint64_t count = 0;
    (void)::read(m_wake_fd, &count, sizeof count);
    std::lock_guard guard(m_mutex);
    for (auto& watch : m_new)
        m_watches.push_back(std::move(watch));
    m_new.clear();
    return !m_stopping;
}

void ReleaseListener::select_releases(bool on)
{
    if (m_opcode < 0 || m_selected == on)
        return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on)
        XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask { XIAllMasterDevices, static_cast<int>(sizeof bits), bits };
    XISelectEvents(m_display.get(), DefaultRootWindow(m_display.get()), &mask, 1);
    // Every release sent before the selection changed is in the queue after
    // this; those of an earlier hold are dropped with it.
    XSync(m_display.get(), False);
    m_selected = on;
    if (!on)
        (void)read_events();
}

// Reads the events that came so far; true when a watched key was let go.
bool ReleaseListener::read_events()
{
    bool released = false;
    while (XPending(m_display.get()) > 0) {
        XEvent event;
        XNextEvent(m_display.get(), &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(m_display.get(), cookie))
            continue;
        if (cookie->evtype == XI_RawKeyRelease) {
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            for (auto& watch : m_watches) {
                if (watch.keycode == raw->detail) {
                    watch.last_release = raw->time;
                    released = true;
                }
            }
        }
        XFreeEventData(m_display.get(), cookie);
    }
    return released;
}

// Reports each watched key that the key map shows up.
void ReleaseListener::report_keys_up()
{
    std::array<char, 32> keys {};
    XQueryKeymap(m_display.get(), keys.data());
    // A release that came before the key map's reply is in the queue now.
    (void)read_events();
    std::vector<Watch> up;
    std::erase_if(m_watches, [&](Watch& watch) {
        if ((keys[watch.keycode / 8] >> (watch.keycode % 8)) & 1)
            return false;
        up.push_back(std::move(watch));
        return true;
    });
    for (auto& watch : up)
        watch.released(watch.last_release);
}

// Returns after 50 ms at most: sooner when a watched key was let go by some
// device, when a key is newly watched or when the listener ends.
void ReleaseListener::wait_for_release()
{
    auto deadline = std::chrono::steady_clock::now() + key_map_interval;
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        std::array<pollfd, 2> descriptors { {
            { m_wake_fd, POLLIN, 0 },
            { ConnectionNumber(m_display.get()), POLLIN, 0 },
        } };
        if (::poll(descriptors.data(), descriptors.size(), static_cast<int>(left.count())) <= 0)
            return;
        if (descriptors[0].revents != 0)
            return;
        if (read_events())
            return;
    }
}

}
