#pragma once

// The shell's inner state, shared by the files that make up the GTK shell:
// the windows, the page files, the page bridge, the development hook and the
// application's life cycle. Everything here is touched on the main thread only,
// except `accepting`.

#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace oryn::platform {

inline constexpr char const* page_scheme = "oryn";
inline constexpr char const* page_host = "app";
inline constexpr std::string_view page_origin = "oryn://app/";
// The script world of the shell's own scripts in a page (the bridge's relay,
// the island's shape follower). No page script runs there, and the page's
// own world has none of the shell's message handlers.
inline constexpr char const* shell_script_world = "oryn-shell";

struct CairoRegionDestroy {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using CairoRegionPtr = std::unique_ptr<cairo_region_t, CairoRegionDestroy>;

struct WindowEntry {
    GtkShell::State* state = nullptr;
    std::string label;
    GtkWindow* window = nullptr; // owned by GTK; valid until "destroy"
    WebKitWebView* view = nullptr; // child of window
    GObjectPtr<WebKitUserContentManager> content;
    // A hidden window's page, until it is first needed; then empty for good.
    std::string deferred_page;
    // From the start of the view's first load until that load has finished.
    // Before it has finished the view may still show its initial empty
    // document, which reports itself complete too.
    bool page_pending = false;
};

struct GtkShell::State {
    ShellConfig config;
    CommandHandler handler;
    ShellHooks hooks;
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> accepting { true };
    int exit_code = 0;
    bool set_up = false;
    GObjectPtr<GtkApplication> application;
    WebKitWebContext* web_context = nullptr;
    // Labels to windows; touched on the main thread only.
    std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows;
    GtkShell* shell = nullptr;

    WindowEntry* find(std::string_view label)
    {
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }
};

// Whether a window's page may call the commands.
enum class PageBridge { Connected, Absent };

// gtk_shell_page_files.cpp: serves the built-in page files under the page scheme.
void register_page_scheme(GtkShell::State& state);

// gtk_shell_bridge.cpp: hands the page's calls to the command handler.
void connect_page_bridge(WindowEntry& entry);

// gtk_shell_windows.cpp: the windows by label.
WindowEntry& add_window(GtkShell::State& state, std::string const& label, PageBridge bridge);
Result<void> create_configured_window(GtkShell::State& state, WindowOptions const& options);
void set_min_size(GtkWindow* window, int width, int height);
// Starts the view's first load, of this address; the page counts as pending
// until that load has finished.
void load_first_page(WindowEntry& entry, std::string const& uri);
// Starts loading the window's deferred page, if it has one; the page stays
// loaded from then on.
void load_deferred_page(WindowEntry& entry);
// Whether the window's page has started to load: a page that has not is
// given nothing, since it reads what it needs once it loads.
inline bool page_started(WindowEntry const& entry) { return entry.deferred_page.empty(); }
// Whether the window's page has been loaded and can run scripts.
inline bool page_loaded(WindowEntry const& entry) { return page_started(entry) && !entry.page_pending; }
Result<GtkWindow*> window_of(GtkShell::State& state, std::string_view label);

// Applies one change to the window with this label.
template <class Change> Result<void> change_window(GtkShell::State& state, std::string_view label, Change change)
{
    auto window = window_of(state, label);
    if (!window)
        return std::unexpected(window.error());
    change(*window);
    return {};
}

// gtk_shell_opaque_shape.cpp: without a compositor, cuts a transparent window
// to the box of the page's element with this selector.
void follow_element_shape(WindowEntry& entry, std::string const& selector);

#ifdef ORYN_TEST_HOOK
// gtk_shell_dev_hook.cpp, in test builds with ORYN_TEST_HOOK only: the desktop tests' hook on the session bus.
void register_dev_hook(GtkShell::State& state);
#endif

}
