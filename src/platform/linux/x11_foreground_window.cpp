#include "platform/linux/x11_foreground_window.hpp"

#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_error_trap.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <memory>
#include <mutex>
#include <vector>

namespace oryn::platform {

namespace {

struct XFreeDeleter {
    void operator()(unsigned char* data) const { XFree(data); }
};

// One property of a window, as raw bytes of 8-, 16- or 32-bit items.
struct Property {
    std::unique_ptr<unsigned char, XFreeDeleter> data;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
};

std::optional<Property> read_property(Display* display, Window window, Atom name, Atom type)
{
    Property property;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Titles longer than 64 KiB are cut; only the first 255 units matter.
    int status = XGetWindowProperty(display, window, name, 0, 16384, False, type, &property.type, &property.format,
        &property.items, &remaining, &data);
    property.data.reset(data);
    if (status != Success || property.type == None || !data)
        return std::nullopt;
    return property;
}

std::optional<Window> active_window(Display* display)
{
    Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    auto active = read_property(display, DefaultRootWindow(display), active_atom, XA_WINDOW);
    if (!active || active->format != 32 || active->items < 1)
        return std::nullopt;
    // 32-bit items arrive as longs whatever the platform's word size.
    Window window = static_cast<Window>(reinterpret_cast<unsigned long*>(active->data.get())[0]);
    if (window == None)
        return std::nullopt;
    return window;
}

std::optional<WindowClass> class_of(Display* display, Window window)
{
    XClassHint hint {};
    if (!XGetClassHint(display, window, &hint))
        return std::nullopt;
    WindowClass names;
    if (hint.res_name) {
        names.instance = hint.res_name;
        XFree(hint.res_name);
    }
    if (hint.res_class) {
        names.class_name = hint.res_class;
        XFree(hint.res_class);
    }
    if (names.instance.empty() && names.class_name.empty())
        return std::nullopt;
    return names;
}

struct Children {
    Window parent = None;
    std::vector<Window> windows;
};

std::optional<Children> tree_of(Display* display, Window window)
{
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return std::nullopt;
    Children tree;
    tree.parent = parent == root ? None : parent;
    if (children) {
        tree.windows.assign(children, children + count);
        XFree(children);
    }
    return tree;
}

// The client window below a window manager's frame: the first window, breadth
// first and a few levels down, that carries WM_STATE or WM_CLASS.
std::optional<WindowClass> class_below(Display* display, Window frame)
{
    Atom wm_state = XInternAtom(display, "WM_STATE", False);
    std::vector<Window> level { frame };
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window window : level) {
            auto tree = tree_of(display, window);
            if (!tree)
                continue;
            for (Window child : tree->windows) {
                if (auto names = class_of(display, child))
                    return names;
                if (read_property(display, child, wm_state, AnyPropertyType))
                    continue; // a client without a class: nothing to learn below it
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

class X11ForegroundWindow final : public ForegroundWindow {
public:
    std::optional<std::string> active_window_title() override
    {
        return read_trapped([this](Display* display) { return read_title(display); });
    }

    std::optional<WindowClass> active_window_class() override
    {
        return read_trapped([this](Display* display) { return read_class(display); });
    }

private:
    // Runs one read of the active window on this object's connection, opened
    // at the first read. The active window may be destroyed between two
    // requests, so any X error makes the read give none. Lock order: the hot
    // keys' registry (a chord press reads the title), this object's lock, then
    // the error trap.
    template <class Read> auto read_trapped(Read read) -> decltype(read(nullptr))
    {
        std::lock_guard guard(m_mutex);
        if (!m_display) {
            m_display.reset(XOpenDisplay(nullptr));
            if (!m_display)
                return std::nullopt;
        }
        Display* display = m_display.get();
        X11ErrorTrap trap(display);
        auto value = read(display);
        if (trap.sync())
            return std::nullopt;
        return value;
    }

    // WM_CLASS belongs on the client window. A window manager that names its
    // frame as the active window leaves it on a child; a program that names
    // an inner window of its own leaves it on an ancestor.
    std::optional<WindowClass> read_class(Display* display)
    {
        auto window = active_window(display);
        if (!window)
            return std::nullopt;
        if (auto names = class_of(display, *window))
            return names;
        if (auto names = class_below(display, *window))
            return names;
        Window ancestor = *window;
        for (int depth = 0; depth < 8; ++depth) {
            auto tree = tree_of(display, ancestor);
            if (!tree || tree->parent == None)
                break;
            ancestor = tree->parent;
            if (auto names = class_of(display, ancestor))
                return names;
        }
        return std::nullopt;
    }

    std::optional<std::string> read_title(Display* display)
    {
        auto active = active_window(display);
        if (!active)
            return std::nullopt;
        Window window = *active;

        Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
        Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
        if (auto name = read_property(display, window, net_wm_name, utf8_string);
            name && name->format == 8 && name->items > 0)
            return std::string(reinterpret_cast<char const*>(name->data.get()), name->items);

        XTextProperty text {};
        if (!XGetWMName(display, window, &text) || !text.value)
            return std::nullopt;
        std::unique_ptr<unsigned char, XFreeDeleter> owned(text.value);
        if (text.nitems == 0)
            return std::nullopt;
        char** list = nullptr;
        int count = 0;
        std::optional<std::string> title;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list && count > 0)
            title = std::string(list[0]);
        if (list)
            XFreeStringList(list);
        return title;
    }

    std::mutex m_mutex;
    DisplayPtr m_display;
};

}

std::unique_ptr<ForegroundWindow> make_x11_foreground_window() { return std::make_unique<X11ForegroundWindow>(); }

}
