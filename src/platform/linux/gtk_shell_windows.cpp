#include "platform/linux/gtk_shell_state.hpp"

#include <fmt/format.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace oryn::platform {

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    if (entry->state->hooks.window_event) {
        try {
            entry->state->hooks.window_event(entry->label, event);
        } catch (...) {
        }
    }
    return event.close_prevented() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    auto* state = entry->state;
    std::string const label = entry->label;
    // The entry goes first, so the hook already sees the window as gone.
    auto node = state->windows.extract(label);
    if (state->hooks.window_event) {
        WindowEvent event;
        event.kind = WindowEvent::Kind::Destroyed;
        try {
            state->hooks.window_event(label, event);
        } catch (...) {
        }
    }
    // The entry is the signal's data; it is released once the handlers are done.
    if (!node.empty()) {
        auto* released = node.mapped().release();
        g_idle_add_full(
            G_PRIORITY_LOW,
            [](gpointer gone) {
                delete static_cast<WindowEntry*>(gone);
                return G_SOURCE_REMOVE;
            },
            released, nullptr);
    }
}

GObjectPtr<WebKitSettings> page_settings(GtkShell::State& state)
{
    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), state.config.developer_build);
    return settings;
}

// The X window's own background, which the X server paints the moment the
// window is mapped, before the toolkit has drawn anything. Without one the
// toolkit leaves it relative to the parent, and the first frames show the
// window manager's frame (its title bar's blue) through the window.
void set_server_background(GtkWidget* window, GdkRGBA const& rgba)
{
    auto* gdk_window = gtk_widget_get_window(window);
    if (gdk_window == nullptr)
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk_window, &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void on_realize_background(GtkWidget* window, gpointer data)
{
    set_server_background(window, *static_cast<GdkRGBA const*>(data));
}

// The page's background from the first frame on: the X server paints it as
// the window is mapped, the view draws it until the page paints, and the
// window behind the view has it too, so that no frame shows the window
// manager's frame, the toolkit's or the web view's light default.
void paint_background(WindowEntry& entry, std::string const& colour)
{
    GdkRGBA rgba {};
    if (!gdk_rgba_parse(&rgba, colour.c_str()))
        return;
    auto* kept = gdk_rgba_copy(&rgba);
    g_signal_connect_data(
        entry.window, "realize", G_CALLBACK(on_realize_background), kept,
        [](gpointer data, GClosure*) { gdk_rgba_free(static_cast<GdkRGBA*>(data)); }, G_CONNECT_AFTER);
    if (gtk_widget_get_realized(GTK_WIDGET(entry.window)))
        set_server_background(GTK_WIDGET(entry.window), rgba);
    webkit_web_view_set_background_color(entry.view, &rgba);
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    std::string const css = "window { background-color: " + colour + "; }";
    if (!gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr))
        return;
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(entry.window)),
        GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}

bool is_own_page(char const* uri)
{
    if (uri == nullptr)
        return false;
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr)
        return false;
    char const* host = g_uri_get_host(parsed);
    return g_ascii_strcasecmp(g_uri_get_scheme(parsed), page_scheme) == 0 && host != nullptr
        && std::string_view(host) == page_host && g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
}

namespace {

// A view that holds the bridge shows the program's own pages and nothing
// else: a foreign page there would sit in a window with no address bar, in
// place of the program's page, and next to the commands. Every navigation
// (a link, a script, a form, each hop of a redirect, in any frame) goes
// elsewhere only with the view's consent, and these views never open a window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* entry = static_cast<WindowEntry*>(data);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    std::fprintf(stderr, "oryn: window %s refused to load %s\n", entry->label.c_str(), uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A script's window.open asks for a new view outright, without a policy
// decision; these views give none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::fprintf(stderr, "oryn: window %s refused to load %s\n", static_cast<WindowEntry*>(data)->label.c_str(),
        uri != nullptr ? uri : "");
    return nullptr;
}

void keep_to_own_pages(WindowEntry& entry)
{
    g_signal_connect(entry.view, "decide-policy", G_CALLBACK(on_decide_policy), &entry);
    g_signal_connect(entry.view, "create", G_CALLBACK(on_create), &entry);
    // Nothing dragged from another application lands in these views: a
    // dropped link or file would otherwise be loaded in place of the page,
    // and dropped text would go into the page's fields behind the user's
    // back. Without a drop target the toolkit refuses every drop here.
    gtk_drag_dest_unset(GTK_WIDGET(entry.view));
}

}

WindowEntry& add_window(GtkShell::State& state, std::string const& label, PageBridge bridge)
{
    auto owned = std::make_unique<WindowEntry>();
    auto& entry = *owned;
    entry.state = &state;
    entry.label = label;
    entry.content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (bridge == PageBridge::Connected)
        connect_page_bridge(entry);
    auto const settings = page_settings(state);
    // Each view has a web process of its own. With the island's page and the
    // main page in one process (a related view), the focused sign-in field's
    // caret sometimes blinks despite the toolkit's setting, in about one
    // start in three, and the process then draws frames without end.
    entry.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context,
        "user-content-manager", entry.content.get(), "settings", settings.get(), nullptr));
    if (bridge == PageBridge::Connected)
        keep_to_own_pages(entry);
    entry.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // The role tells the windows apart for window-manager rules (and tests):
    // they all share one title.
    gtk_window_set_role(entry.window, label.c_str());
    gtk_container_add(GTK_CONTAINER(entry.window), GTK_WIDGET(entry.view));
    gtk_widget_show(GTK_WIDGET(entry.view));
    g_signal_connect(entry.window, "delete-event", G_CALLBACK(on_delete), &entry);
    g_signal_connect(entry.window, "destroy", G_CALLBACK(on_destroy), &entry);
    state.windows.emplace(label, std::move(owned));
    return entry;
}

namespace {

void on_page_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    static_cast<WindowEntry*>(data)->page_pending = false;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_page_load_changed), data);
}

void on_first_show(GtkWidget* window, gpointer data)
{
    load_deferred_page(*static_cast<WindowEntry*>(data));
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_first_show), data);
}

}

void load_first_page(WindowEntry& entry, std::string const& uri)
{
    entry.page_pending = true;
    g_signal_connect(entry.view, "load-changed", G_CALLBACK(on_page_load_changed), &entry);
    webkit_web_view_load_uri(entry.view, uri.c_str());
}

void load_deferred_page(WindowEntry& entry)
{
    if (entry.deferred_page.empty())
        return;
    load_first_page(entry, std::exchange(entry.deferred_page, {}));
}

void set_min_size(GtkWindow* window, int width, int height)
{
    GdkGeometry geometry {};
    geometry.min_width = width;
    geometry.min_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

Result<void> create_configured_window(GtkShell::State& state, WindowOptions const& options)
{
    std::string const path = "/" + options.page;
    bool const served = std::ranges::any_of(state.config.assets, [&](auto const& asset) { return asset.path == path; });
    if (!served)
        return fail(fmt::format("window {}: the page {} is not among the page files", options.label, options.page));
    if (state.find(options.label) != nullptr)
        return fail(fmt::format("window {} is configured twice", options.label));

    auto& entry = add_window(state, options.label, PageBridge::Connected);
    auto* window = entry.window;
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    // A window that cannot be resized takes the size its content asks for,
    // not its default size, so the page is given the inner size to ask for.
    if (!options.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(entry.view), options.width, options.height);
    if (options.min_size)
        set_min_size(window, options.min_size->first, options.min_size->second);
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorations);
    gtk_window_set_focus_on_map(window, options.focus);
    gtk_window_set_keep_above(window, options.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
    if (options.all_workspaces)
        gtk_window_stick(window);
    if (options.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (options.position)
        gtk_window_move(window, options.position->first, options.position->second);
    // The shadow needs no call: on X11 the window manager draws the frame and
    // its shadow, and a window without decorations gets neither.
    if (!options.background.empty())
        paint_background(entry, options.background);
    if (options.transparent) {
        auto* screen = gtk_window_get_screen(window);
        if (auto* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        GdkRGBA clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(entry.view, &clear);
        if (!options.shape_element.empty())
            follow_element_shape(entry, options.shape_element);
    }
    gtk_application_add_window(state.application.get(), window);
    std::string uri = std::string(page_origin) + options.page;
    if (options.visible) {
        load_first_page(entry, uri);
        gtk_widget_show(GTK_WIDGET(window));
        return {};
    }
    // A hidden window's page costs the web process its memory for as long as
    // it is loaded, so it is loaded when the window is first shown; from then
    // on it stays, with all its state, while the window is hidden again.
    entry.deferred_page = std::move(uri);
    g_signal_connect(window, "show", G_CALLBACK(on_first_show), &entry);
    gtk_widget_realize(GTK_WIDGET(window));
    return {};
}

Result<GtkWindow*> window_of(GtkShell::State& state, std::string_view label)
{
    auto* entry = state.find(label);
    if (entry == nullptr)
        return std::unexpected(Error(fmt::format("window not found: {}", label)));
    return entry->window;
}

namespace {

guint32 server_time(GtkWindow* window)
{
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window))
        return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

// An empty input region: pointer events go to whatever lies below.
void apply_empty_input_shape(GtkWidget* widget)
{
    CairoRegionPtr const region(cairo_region_create());
    gtk_widget_input_shape_combine_region(widget, nullptr);
    gtk_widget_input_shape_combine_region(widget, region.get());
}

gboolean reapply_empty_input_shape(gpointer data)
{
    apply_empty_input_shape(GTK_WIDGET(data));
    return G_SOURCE_REMOVE;
}

}

bool GtkShell::window_exists(std::string_view label) { return m_state->find(label) != nullptr; }

Result<void> GtkShell::show_window(std::string_view label)
{
    return change_window(*m_state, label, [](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
}

Result<void> GtkShell::unminimize_window(std::string_view label)
{
    return change_window(*m_state, label, gtk_window_deiconify);
}

Result<void> GtkShell::focus_window(std::string_view label)
{
    // The X server's current time makes the request newer than any earlier
    // user action, so the window manager lets the window take the focus.
    return change_window(
        *m_state, label, [](GtkWindow* window) { gtk_window_present_with_time(window, server_time(window)); });
}

Result<void> GtkShell::hide_window(std::string_view label)
{
    return change_window(*m_state, label, [](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
}

Result<void> GtkShell::move_window(std::string_view label, double x, double y)
{
    return change_window(*m_state, label, [x, y](GtkWindow* window) {
        gtk_window_move(window, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    });
}

Result<void> GtkShell::set_ignore_mouse(std::string_view label)
{
    auto window = window_of(*m_state, label);
    if (!window)
        return std::unexpected(window.error());
    GtkWidget* widget = GTK_WIDGET(*window);
    apply_empty_input_shape(widget);
    // A window manager that frames the window reads the client's input shape
    // only when it changes; setting it before the frame exists is lost on
    // openbox. Setting it again once mapped, and once more when the manager
    // has had time to frame the window, makes the frame let clicks through.
    if (!g_object_get_data(G_OBJECT(widget), "oryn-ignore-mouse")) {
        g_object_set_data(G_OBJECT(widget), "oryn-ignore-mouse", GINT_TO_POINTER(1));
        g_signal_connect(widget, "map-event", G_CALLBACK(+[](GtkWidget* mapped, GdkEvent*, gpointer) -> gboolean {
            apply_empty_input_shape(mapped);
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, 250, reapply_empty_input_shape, g_object_ref(mapped), g_object_unref);
            return FALSE;
        }),
            nullptr);
    }
    if (gtk_widget_get_mapped(widget))
        g_timeout_add_full(G_PRIORITY_DEFAULT, 250, reapply_empty_input_shape, g_object_ref(widget), g_object_unref);
    return {};
}

std::optional<MonitorGeometry> GtkShell::primary_monitor()
{
    auto* display = gdk_display_get_default();
    if (display == nullptr)
        return std::nullopt;
    auto* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return std::nullopt;
    GdkRectangle area {};
    gdk_monitor_get_geometry(monitor, &area);
    int const scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorGeometry { .scale = static_cast<double>(scale),
        .x = area.x * scale,
        .y = area.y * scale,
        .width = area.width * scale,
        .height = area.height * scale };
}

Result<void> GtkShell::create_web_window(WebWindowOptions const& options)
{
    auto& state = *m_state;
    if (!state.application || state.web_context == nullptr)
        return fail("the shell is not running");
    if (state.find(options.label) != nullptr)
        return fail(fmt::format("a window labelled {} already exists", options.label));
    // No bridge: this content manager has no message handler, so the page
    // has no way to reach the commands.
    auto& entry = add_window(state, options.label, PageBridge::Absent);
    gtk_window_set_title(entry.window, options.title.c_str());
    if (options.width > 0 && options.height > 0)
        gtk_window_set_default_size(entry.window, options.width, options.height);
    if (options.min_width > 0 || options.min_height > 0)
        set_min_size(entry.window, options.min_width, options.min_height);
    gtk_window_set_position(entry.window, GTK_WIN_POS_CENTER);
    gtk_application_add_window(state.application.get(), entry.window);
    load_first_page(entry, options.url);
    gtk_widget_show(GTK_WIDGET(entry.window));
    return {};
}

}
