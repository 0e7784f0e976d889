#include "platform/linux/gtk_shell_state.hpp"

#include "platform/names.hpp"

#include <thread>

// Test builds answer a small D-Bus interface so that desktop tests can run
// script in a page and read the result, as a page would see it. The file is
// built only with ORYN_TEST_HOOK, which needs the tests in the build: a release
// and scripts/run's build have no such interface.

namespace oryn::platform {

namespace {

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
    g_autoptr(JSCValue) value
        = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        g_dbus_method_invocation_return_error(
            invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "%s", error ? error->message : "script failed");
        return;
    }
    g_autofree char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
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
        // A script for a page that is not loaded yet loads it; the caller
        // asks again once the page is there.
        load_deferred_page(*entry);
        if (!page_loaded(*entry)) {
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the page of %s is loading", label);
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
            { .label = names::web_window, .url = url, .title = "Oryn", .width = 800, .height = 600 });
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

}

void register_dev_hook(GtkShell::State& state)
{
    auto* connection = g_application_get_dbus_connection(G_APPLICATION(state.application.get()));
    char const* base = g_application_get_dbus_object_path(G_APPLICATION(state.application.get()));
    if (connection == nullptr || base == nullptr)
        return;
    g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(dev_hook_xml, nullptr);
    if (info == nullptr)
        return;
    static GDBusInterfaceVTable const vtable { on_dev_call, nullptr, nullptr, {} };
    std::string const path = std::string(base) + "/DevHook";
    g_dbus_connection_register_object(connection, path.c_str(), info->interfaces[0], &vtable, &state, nullptr, nullptr);
}

}
