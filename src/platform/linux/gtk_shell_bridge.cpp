#include "platform/bridge_message.hpp"
#include "platform/linux/gtk_shell_state.hpp"

#include <fmt/format.h>

#include <exception>

namespace oryn::platform {

namespace {

constexpr char const* bridge_name = "oryn";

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
    webkit_user_content_manager_register_script_message_handler_with_reply(entry.content.get(), bridge_name, nullptr);
}

}
