#include "platform/linux/gtk_shell.hpp"

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "platform/bridge_message.hpp"
#include "platform/linux/gobject_ptr.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace oryn::platform {

namespace {

constexpr char const* scheme = "oryn";
constexpr std::string_view page_origin = "oryn://app/";
constexpr char const* bridge_name = "oryn";

struct WindowEntry {
    GtkShell::State* state = nullptr;
    std::string label;
    GtkWindow* window = nullptr; // owned by GTK; valid until "destroy"
    WebKitWebView* view = nullptr; // child of window
    GObjectPtr<WebKitUserContentManager> content;
};

}

struct GtkShell::State {
    ShellConfig config;
    CommandHandler handler;
    ShellHooks hooks;
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> accepting { true };
    int exit_code = 0;
    bool set_up = false;
    GtkApplication* application = nullptr;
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

std::string setup_failure_message(std::string_view error)
{
    return fmt::format("failed to set up the application: {}", error);
}

namespace {

// ---- Page files -------------------------------------------------------------

Result<std::string> decompress(CompressedAsset const& asset)
{
    std::string out(asset.size, '\0');
    std::size_t decoded = asset.size;
    auto const status = BrotliDecoderDecompress(
        asset.brotli.size(), asset.brotli.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return fail(fmt::format("the page file {} is damaged", asset.path));
    return out;
}

void finish_with(
    WebKitURISchemeRequest* request, int status, char const* reason, std::string body, std::string_view content_type)
{
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    auto const size = static_cast<gint64>(g_bytes_get_size(bytes));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    std::string const type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The header, too, so that the page's own requests see the type.
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data)
{
    auto* state = static_cast<GtkShell::State*>(data);
    std::string_view const uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view const path = webkit_uri_scheme_request_get_path(request);
    // Only the one host is served; anything else under the scheme is unknown.
    bool const on_host = uri.starts_with(page_origin.substr(0, page_origin.size() - 1));
    if (on_host) {
        for (auto const& asset : state->config.assets) {
            if (asset.path != path)
                continue;
            auto content = decompress(asset);
            if (!content) {
                finish_with(
                    request, 500, "Internal Server Error", content.error().message, "text/plain; charset=utf-8");
                return;
            }
            finish_with(request, 200, "OK", std::move(*content), asset.content_type);
            return;
        }
    }
    finish_with(request, 404, "Not Found", "not found", "text/plain; charset=utf-8");
}

// ---- Bridge -----------------------------------------------------------------

// The answer to one page call. The page's promise takes one JSON text; the
// reply is built here, then handed to the main thread, where WebKit may be used.
class BridgeReply final : public Reply {
public:
    BridgeReply(
        Shell& shell, std::string id_json, std::string command, WebKitScriptMessageReply* reply, JSCContext* context)
        : m_shell(shell)
        , m_id_json(std::move(id_json))
        , m_command(std::move(command))
        , m_reply(webkit_script_message_reply_ref(reply))
        , m_context(JSC_CONTEXT(g_object_ref(context)))
    {
    }
    ~BridgeReply() override
    {
        // A call dropped unanswered would leave the page's promise pending forever.
        if (!m_answered.load())
            error(fmt::format("command {} ended without an answer", m_command));
    }

    void ok(std::string json) override { answer(bridge_ok_reply(m_id_json, json)); }
    void error(std::string message) override { answer(bridge_error_reply(m_id_json, message)); }

private:
    void answer(std::string text)
    {
        if (m_answered.exchange(true))
            return;
        auto* reply = m_reply;
        auto* context = m_context;
        bool const posted = m_shell.post([reply, context, text = std::move(text)] {
            auto* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
        // Without a loop the process is ending; WebKit objects may not be
        // released from this thread, so they are left as they are.
        (void)posted;
    }

    Shell& m_shell;
    std::string m_id_json;
    std::string m_command;
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::atomic<bool> m_answered { false };
};

void reply_now(WebKitScriptMessageReply* reply, JSCValue* message, std::string const& text)
{
    auto* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* entry = static_cast<WindowEntry*>(data);
    auto* state = entry->state;

    // The commands belong to the program's own pages; a page from anywhere
    // else that ended up in this view gets none of them.
    char const* uri = entry->view != nullptr ? webkit_web_view_get_uri(entry->view) : nullptr;
    if (uri == nullptr || !std::string_view(uri).starts_with(page_origin)) {
        reply_now(reply, message, bridge_error_reply("null", "commands are not available to this page"));
        return TRUE;
    }
    if (!jsc_value_is_string(message)) {
        reply_now(reply, message, bridge_error_reply("null", "invalid message: expected a JSON text"));
        return TRUE;
    }
    g_autofree char* raw = jsc_value_to_string(message);
    auto parsed = parse_bridge_call(raw);
    if (!parsed) {
        reply_now(reply, message, bridge_error_reply(parsed.error().id_json, parsed.error().reason));
        return TRUE;
    }
    auto answer = std::make_shared<BridgeReply>(
        *state->shell, parsed->id_json, parsed->command, reply, jsc_value_get_context(message));
    std::string const name = parsed->command;
    CommandCall call { .name = name, .args = std::move(parsed->args), .window_label = entry->label, .reply = answer };
    bool taken = false;
    try {
        taken = state->handler && state->handler(std::move(call));
    } catch (std::exception const& error) {
        answer->error(error.what());
        return TRUE;
    } catch (...) {
        answer->error("command failed");
        return TRUE;
    }
    if (!taken)
        answer->error(command_not_found_error(name));
    return TRUE;
}

// ---- Windows ----------------------------------------------------------------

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

WebKitSettings* page_settings(GtkShell::State& state)
{
    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, state.config.developer_build);
    return settings;
}

WindowEntry& add_window(GtkShell::State& state, std::string const& label, bool bridge)
{
    auto owned = std::make_unique<WindowEntry>();
    auto& entry = *owned;
    entry.state = &state;
    entry.label = label;
    entry.content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (bridge) {
        g_signal_connect(
            entry.content.get(), "script-message-with-reply-received::oryn", G_CALLBACK(on_script_message), &entry);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            entry.content.get(), bridge_name, nullptr);
    }
    auto* settings = page_settings(state);
    entry.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context,
        "user-content-manager", entry.content.get(), "settings", settings, nullptr));
    g_object_unref(settings);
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

    auto& entry = add_window(state, options.label, true);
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
    if (options.transparent) {
        auto* screen = gtk_window_get_screen(window);
        if (auto* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
        GdkRGBA clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(entry.view, &clear);
    }
    gtk_application_add_window(state.application, window);
    std::string const uri = std::string(page_origin) + options.page;
    webkit_web_view_load_uri(entry.view, uri.c_str());
    if (options.visible)
        gtk_widget_show(GTK_WIDGET(window));
    else
        gtk_widget_realize(GTK_WIDGET(window));
    return {};
}

guint32 server_time(GtkWindow* window)
{
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window))
        return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

// ---- Development hook -------------------------------------------------------

// Development builds answer a small D-Bus interface so that desktop tests can
// run script in a page and read the result, as a page would see it.
constexpr char const* dev_hook_xml = R"(<node>
  <interface name="app.oryn.DevHook">
    <method name="Eval">
      <arg type="s" name="window" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="s" name="result" direction="out"/>
    </method>
    <method name="OpenWebWindow">
      <arg type="s" name="url" direction="in"/>
    </method>
    <method name="Emit">
      <arg type="s" name="window" direction="in"/>
      <arg type="s" name="event" direction="in"/>
      <arg type="s" name="payload" direction="in"/>
    </method>
  </interface>
</node>)";

void call_done(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* invocation = static_cast<GDBusMethodInvocation*>(data);
    g_autoptr(GError) error = nullptr;
    auto* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        g_dbus_method_invocation_return_error(
            invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "%s", error ? error->message : "script failed");
        return;
    }
    g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    g_object_unref(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", text ? text : "undefined"));
}

void on_dev_call(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer data)
{
    auto* state = static_cast<GtkShell::State*>(data);
    if (std::string_view(method) == "Eval") {
        char const* label = nullptr;
        char const* body = nullptr;
        g_variant_get(parameters, "(&s&s)", &label, &body);
        auto* entry = state->find(label);
        if (entry == nullptr) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "no window %s", label);
            return;
        }
        // The body runs as an async function, so it can await the page's promises.
        webkit_web_view_call_async_javascript_function(
            entry->view, body, -1, nullptr, nullptr, nullptr, nullptr, call_done, invocation);
        return;
    }
    if (std::string_view(method) == "OpenWebWindow") {
        char const* url = nullptr;
        g_variant_get(parameters, "(&s)", &url);
        auto created = state->shell->create_web_window(
            { .label = "web", .url = url, .title = "Oryn", .width = 800, .height = 600 });
        if (!created) {
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "%s", created.error().message.c_str());
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (std::string_view(method) == "Emit") {
        char const* label = nullptr;
        char const* event = nullptr;
        char const* payload = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &label, &event, &payload);
        // From a thread of its own, as the program's workers send events.
        std::thread([shell = state->shell, label = std::string(label), event = std::string(event),
                        payload = std::string(payload)] {
            shell->emit(label, event, payload);
        }).join();
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
}

void register_dev_hook(GtkShell::State& state)
{
    auto* connection = g_application_get_dbus_connection(G_APPLICATION(state.application));
    char const* base = g_application_get_dbus_object_path(G_APPLICATION(state.application));
    if (connection == nullptr || base == nullptr)
        return;
    auto* info = g_dbus_node_info_new_for_xml(dev_hook_xml, nullptr);
    if (info == nullptr)
        return;
    static GDBusInterfaceVTable const vtable { on_dev_call, nullptr, nullptr, {} };
    std::string const path = std::string(base) + "/DevHook";
    g_dbus_connection_register_object(connection, path.c_str(), info->interfaces[0], &vtable, &state, nullptr, nullptr);
    g_dbus_node_info_unref(info);
}

// ---- Application ------------------------------------------------------------

void end_with_setup_failure(GtkShell::State& state, std::string const& error)
{
    std::fprintf(stderr, "%s\n", setup_failure_message(error).c_str());
    std::fflush(stderr);
    state.exit_code = 101;
    g_application_quit(G_APPLICATION(state.application));
}

// Development builds talk to the local stand-in of the service, whose
// certificate comes from a test CA that no system trusts; the web window must
// still show its page.
void trust_dev_service_certificate([[maybe_unused]] WebKitWebContext* context)
{
#if defined(ORYN_DEV_SERVER_CERT) && defined(ORYN_DEV_SERVER_HOST)
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(ORYN_DEV_SERVER_CERT, nullptr);
    if (certificate == nullptr)
        return;
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, ORYN_DEV_SERVER_HOST);
    g_object_unref(certificate);
#endif
}

void on_startup(GApplication*, gpointer data)
{
    auto* state = static_cast<GtkShell::State*>(data);
    // The program ends only when asked to, never because no window is visible.
    g_application_hold(G_APPLICATION(state->application));

    state->web_context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(state->web_context, scheme, serve_page_file, state, nullptr);
    auto* security = webkit_web_context_get_security_manager(state->web_context);
    // Secure, so the pages are a secure context; CORS-enabled, so their module
    // scripts load from the same scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

    if (state->config.developer_build)
        register_dev_hook(*state);
    trust_dev_service_certificate(state->web_context);

    for (auto const& options : state->config.windows) {
        if (auto created = create_configured_window(*state, options); !created) {
            end_with_setup_failure(*state, created.error().message);
            return;
        }
    }
}

void run_setup_once(GtkShell::State& state)
{
    if (state.set_up)
        return;
    state.set_up = true;
    // The loop must be running and the windows must exist: the hook runs as
    // the loop's first piece of work.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            auto* state = static_cast<GtkShell::State*>(data);
            for (auto const& options : state->config.windows) {
                if (state->find(options.label) == nullptr) {
                    end_with_setup_failure(*state, fmt::format("window {} could not be created", options.label));
                    return G_SOURCE_REMOVE;
                }
            }
            if (!state->hooks.setup)
                return G_SOURCE_REMOVE;
            Result<void> result;
            try {
                result = state->hooks.setup();
            } catch (std::exception const& error) {
                result = fail(error.what());
            }
            if (!result)
                end_with_setup_failure(*state, result.error().message);
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
}

void hand_over(GtkShell::State& state, std::vector<std::string> arguments, std::string working_dir)
{
    if (!state.hooks.second_instance)
        return;
    try {
        state.hooks.second_instance(std::move(arguments), std::move(working_dir));
    } catch (...) {
    }
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data)
{
    auto* state = static_cast<GtkShell::State*>(data);
    if (!g_application_command_line_get_is_remote(command_line)) {
        // The first launch: its own arguments change nothing.
        run_setup_once(*state);
        return 0;
    }
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (i == 1 && std::string_view(argv[i]) == "--")
            continue;
        arguments.emplace_back(argv[i]);
    }
    g_strfreev(argv);
    char const* cwd = g_application_command_line_get_cwd(command_line);
    hand_over(*state, std::move(arguments), cwd != nullptr ? cwd : "");
    return 0;
}

void on_activate(GApplication*, gpointer data)
{
    // Activation from the bus (a desktop launcher) is another launch too.
    auto* state = static_cast<GtkShell::State*>(data);
    if (state->set_up)
        hand_over(*state, {}, "");
}

// The process's own arguments, read back since the entry takes none. A "--"
// goes in front so that the application class parses none of them as options
// of its own; they are handed over untouched.
std::vector<std::string> process_arguments()
{
    std::vector<std::string> arguments;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string const all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (arguments.empty())
        arguments.emplace_back("oryn");
    arguments.insert(arguments.begin() + 1, "--");
    return arguments;
}

Result<GtkWindow*> window_of(GtkShell::State& state, std::string_view label)
{
    auto* entry = state.find(label);
    if (entry == nullptr)
        return std::unexpected(Error(fmt::format("window not found: {}", label)));
    return entry->window;
}

// Applies one change to the window with this label.
template <class Change> Result<void> change_window(GtkShell::State& state, std::string_view label, Change change)
{
    auto window = window_of(state, label);
    if (!window)
        return std::unexpected(window.error());
    change(*window);
    return {};
}

}

GtkShell::GtkShell(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
    m_state->shell = this;
}

GtkShell::~GtkShell()
{
    m_state->accepting = false;
    if (m_state->application != nullptr)
        g_object_unref(m_state->application);
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellConfig config)
{
    if (!g_application_id_is_valid(config.app_id.c_str()))
        return fail(fmt::format("invalid application identifier {}", config.app_id));
    if (!gtk_init_check(nullptr, nullptr)) {
        char const* display = g_getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            return fail("cannot open display");
        return fail(fmt::format("cannot open display: {}", display));
    }
    auto state = std::make_unique<State>();
    state->config = std::move(config);
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(state)));
}

void GtkShell::set_command_handler(CommandHandler handler) { m_state->handler = std::move(handler); }
void GtkShell::set_hooks(ShellHooks hooks) { m_state->hooks = std::move(hooks); }

int GtkShell::run()
{
    auto& state = *m_state;
    state.application = gtk_application_new(state.config.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_set_application_name(state.config.product_name.c_str());
    g_signal_connect(state.application, "startup", G_CALLBACK(on_startup), &state);
    g_signal_connect(state.application, "command-line", G_CALLBACK(on_command_line), &state);
    g_signal_connect(state.application, "activate", G_CALLBACK(on_activate), &state);

    auto arguments = process_arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int const status
        = g_application_run(G_APPLICATION(state.application), static_cast<int>(arguments.size()), argv.data());
    state.accepting = false;
    if (state.exit_code != 0)
        return state.exit_code;
    return status;
}

bool GtkShell::post(std::function<void()> work)
{
    if (!m_state->accepting.load())
        return false;
    auto* queued = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            auto& work = *static_cast<std::function<void()>*>(data);
            try {
                work();
            } catch (std::exception const& error) {
                std::fprintf(stderr, "oryn: main-thread task failed: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "oryn: main-thread task failed\n");
            }
            return G_SOURCE_REMOVE;
        },
        queued, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return true;
}

bool GtkShell::is_main_thread() const { return std::this_thread::get_id() == m_state->main_thread; }

void GtkShell::emit(std::string_view window_label, std::string_view event, std::string payload_json)
{
    // The payload goes into the page as script text, so only JSON is let through.
    if (!json::parse(payload_json)) {
        std::fprintf(stderr, "oryn: event %.*s dropped: its payload is not JSON\n", static_cast<int>(event.size()),
            event.data());
        return;
    }
    std::string script = "window.__ORYN__ && window.__ORYN__.emit(" + json::quote(event) + "," + payload_json + ");";
    (void)post([state = m_state.get(), label = std::string(window_label), script = std::move(script)] {
        auto* entry = state->find(label);
        if (entry == nullptr || entry->view == nullptr)
            return;
        webkit_web_view_evaluate_javascript(entry->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
            nullptr, nullptr, nullptr, nullptr);
    });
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

namespace {

// An empty input region: pointer events go to whatever lies below.
void apply_empty_input_shape(GtkWidget* widget)
{
    auto* region = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget, nullptr);
    gtk_widget_input_shape_combine_region(widget, region);
    cairo_region_destroy(region);
}

gboolean reapply_empty_input_shape(gpointer data)
{
    apply_empty_input_shape(GTK_WIDGET(data));
    return G_SOURCE_REMOVE;
}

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
    if (state.application == nullptr || state.web_context == nullptr)
        return fail("the shell is not running");
    if (state.find(options.label) != nullptr)
        return fail(fmt::format("a window labelled {} already exists", options.label));
    // No bridge: this content manager has no message handler, so the page
    // has no way to reach the commands.
    auto& entry = add_window(state, options.label, false);
    gtk_window_set_title(entry.window, options.title.c_str());
    if (options.width > 0 && options.height > 0)
        gtk_window_set_default_size(entry.window, options.width, options.height);
    if (options.min_width > 0 || options.min_height > 0)
        set_min_size(entry.window, options.min_width, options.min_height);
    gtk_window_set_position(entry.window, GTK_WIN_POS_CENTER);
    gtk_application_add_window(state.application, entry.window);
    webkit_web_view_load_uri(entry.view, options.url.c_str());
    gtk_widget_show(GTK_WIDGET(entry.window));
    return {};
}

void GtkShell::exit(int code)
{
    auto quit = [state = m_state.get(), code] {
        state->exit_code = code;
        g_application_quit(G_APPLICATION(state->application));
    };
    if (is_main_thread())
        quit();
    else
        (void)post(quit);
}

}
