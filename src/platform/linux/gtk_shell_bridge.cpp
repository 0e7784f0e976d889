#include "platform/bridge_message.hpp"
#include "platform/linux/gtk_shell_state.hpp"

#include <fmt/format.h>

#include <exception>

namespace oryn::platform {

namespace {

constexpr char const* bridge_name = "oryn";
// The message handler lives in the shell's script world, where only the relay
// below runs, and only in the top frame of the program's own page.
constexpr char const* bridge_world = shell_script_world;
constexpr char const* own_pages_pattern = "oryn://app/*";

// In the bridge's world of the top frame: hands each call the page's world
// dispatches on the window to the message handler, and dispatches the answer
// back. A frame of another origin cannot dispatch events on this window, and a
// frame's own world has no handler at all, so only the top frame's page can
// reach the commands.
constexpr char const* relay_script = R"js((() => {
  const port = window.webkit.messageHandlers.oryn;
  window.addEventListener("oryn-bridge-call", (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!Array.isArray(call) || call.length !== 2 || typeof call[0] !== "number") return;
    const [number, message] = call;
    const answer = (ok, value) =>
      window.dispatchEvent(new CustomEvent("oryn-bridge-reply", { detail: JSON.stringify([number, ok, value]) }));
    port.postMessage(message).then(
      (value) => answer(true, value),
      (reason) => answer(false, String(reason)));
  });
})();)js";

// In the page's world of the top frame: the handler the page's bridge module
// posts to, as window.webkit.messageHandlers.oryn, with the same promise of
// the native answer. That world has no message handler of WebKit's, so WebKit
// defines no window.webkit there and the name is free.
constexpr char const* page_port_script = R"js((() => {
  const pending = new Map();
  let next = 0;
  window.addEventListener("oryn-bridge-reply", (event) => {
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const call = Array.isArray(reply) ? pending.get(reply[0]) : undefined;
    if (!call) return;
    pending.delete(reply[0]);
    if (reply[1] === true) call.resolve(reply[2]);
    else call.reject(reply[2]);
  });
  const oryn = Object.freeze({
    postMessage(message) {
      return new Promise((resolve, reject) => {
        const number = ++next;
        pending.set(number, { resolve, reject });
        const detail = JSON.stringify([number, message === undefined ? null : message]);
        window.dispatchEvent(new CustomEvent("oryn-bridge-call", { detail }));
      });
    },
  });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ oryn }) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();)js";

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using UserScriptPtr = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// A script for the top frame of the program's own pages only, from the start
// of each document, before any of the page's own scripts.
UserScriptPtr top_frame_script(char const* source, char const* world)
{
    static char const* const own_pages[] = { own_pages_pattern, nullptr };
    if (world == nullptr)
        return UserScriptPtr(webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr));
    return UserScriptPtr(webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, own_pages, nullptr));
}

// Owns a value that only the main thread may release. Dropped on another
// thread it hands the release to the main loop; once the loop is gone the
// process is ending and the value is kept as it is, since nothing may release
// it from here.
template <class T> class MainLoopOwned {
public:
    MainLoopOwned(Shell& shell, std::unique_ptr<T> value)
        : m_shell(shell)
        , m_value(std::move(value))
    {
    }
    MainLoopOwned(MainLoopOwned const&) = delete;
    MainLoopOwned& operator=(MainLoopOwned const&) = delete;
    ~MainLoopOwned()
    {
        if (m_shell.is_main_thread())
            m_value.reset();
        else
            hand_over([](T&) {});
    }

    // Runs the work with the value on the main thread, always through the loop
    // (never on the spot, even on the main thread), then releases it there.
    void hand_over(std::function<void(T&)> work)
    {
        if (!m_value)
            return;
        T* value = m_value.release();
        (void)m_shell.post([value, work = std::move(work)] {
            std::unique_ptr<T> const owned(value);
            work(*owned);
        });
    }

private:
    Shell& m_shell;
    std::unique_ptr<T> m_value;
};

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// Where one page call's answer goes: WebKit objects of the main thread.
struct PageReplyTarget {
    std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref> reply;
    GObjectPtr<JSCContext> context;

    void send(std::string const& text) const
    {
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply.get(), value.get());
    }
};

// The answer to one page call. The page's promise takes one JSON text; the
// reply is built here, then handed to the main thread, where WebKit may be used.
class BridgeReply final : public Reply {
public:
    BridgeReply(
        Shell& shell, std::string id_json, std::string command, WebKitScriptMessageReply* reply, JSCContext* context)
        : m_id_json(std::move(id_json))
        , m_command(std::move(command))
        , m_target(shell,
              std::make_unique<PageReplyTarget>(PageReplyTarget { .reply
                  = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>(webkit_script_message_reply_ref(reply)),
                  .context = GObjectPtr<JSCContext>::retain(context) }))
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
        m_target.hand_over([text = std::move(text)](PageReplyTarget& target) { target.send(text); });
    }

    std::string m_id_json;
    std::string m_command;
    MainLoopOwned<PageReplyTarget> m_target;
    std::atomic<bool> m_answered { false };
};

void reply_now(WebKitScriptMessageReply* reply, JSCValue* message, std::string const& text)
{
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(message), text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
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

}

void connect_page_bridge(WindowEntry& entry)
{
    g_signal_connect(
        entry.content.get(), "script-message-with-reply-received::oryn", G_CALLBACK(on_script_message), &entry);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        entry.content.get(), bridge_name, bridge_world);
    auto const relay = top_frame_script(relay_script, bridge_world);
    auto const page_port = top_frame_script(page_port_script, nullptr);
    webkit_user_content_manager_add_script(entry.content.get(), relay.get());
    webkit_user_content_manager_add_script(entry.content.get(), page_port.get());
}

}
