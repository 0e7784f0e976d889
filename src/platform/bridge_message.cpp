/*
 * Turns a page's JSON message into a call and builds the JSON replies that go back to it.
 * parse_bridge_call parses the text, keeps the id only when it is a number or a string, and
 * refuses a message without a string cmd or with args that are not an object. Each refusal still
 * carries the id text, so the error reply can name the call it answers. Both reply builders write
 * that id back raw, beside ok and then either value or error.
 */
#include "platform/bridge_message.hpp"

#include "core/json_writer.hpp"

namespace oryn::platform {

namespace {

// Every reason gets the same prefix: "expected an object" becomes "invalid message: expected an
// object".
std::unexpected<BridgeRefusal> refuse(std::string id_json, std::string reason)
{
    return std::unexpected(BridgeRefusal { std::move(id_json), "invalid message: " + std::move(reason) });
}

// Only numbers and strings are echoed; anything else could not be matched by
// the page to its call anyway.
std::string id_text(json::Value const* id)
{
    if (id == nullptr)
        return "null";
    switch (id->kind) {
    case json::Value::Kind::Int:
        return std::to_string(id->int_value);
    case json::Value::Kind::UInt:
        return std::to_string(id->uint_value);
    case json::Value::Kind::Float:
        return id->text;
    case json::Value::Kind::String:
        return json::quote(id->text);
    default:
        return "null";
    }
}

}

Result<BridgeCall, BridgeRefusal> parse_bridge_call(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed)
        return refuse("null", parsed.error().message);
    if (!parsed->is_object())
        return refuse("null", "expected an object");
    // A repeated key counts as its last occurrence, as in the page's own
    // JSON reader.
    std::string id_json = id_text(parsed->find_last("id"));
    auto const* command = parsed->find_last("cmd");
    if (command == nullptr || !command->is_string())
        return refuse(std::move(id_json), "missing command name");

    BridgeCall call { .id_json = std::move(id_json), .command = command->text, .args = {} };
    // Args start as an empty object, so a message with no args or with args null gives the same
    // call as one with {}.
    call.args.kind = json::Value::Kind::Object;
    if (auto const* args = parsed->find_last("args"); args != nullptr && !args->is_null()) {
        if (!args->is_object())
            return refuse(std::move(call.id_json), "arguments must be an object");
        call.args = *args;
    }
    return call;
}

std::string bridge_ok_reply(std::string_view id_json, std::string_view value_json)
{
    json::Writer writer;
    writer.begin_object().key("id").raw(id_json).key("ok").boolean(true).key("value").raw(value_json).end_object();
    return writer.take();
}

std::string bridge_error_reply(std::string_view id_json, std::string_view message)
{
    json::Writer writer;
    writer.begin_object().key("id").raw(id_json).key("ok").boolean(false).key("error").string(message).end_object();
    return writer.take();
}

}
