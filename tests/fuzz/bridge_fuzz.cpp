// Messages from the pages: the call envelope, the arguments the commands read
// from it, and the reply envelope that echoes its id.

#include "app/settings.hpp"
#include "core/json_value.hpp"
#include "fuzz_support.hpp"
#include "platform/bridge_message.hpp"

using namespace oryn;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto call = platform::parse_bridge_call(fuzz::as_text(data, size));
    std::string const& id = call ? call->id_json : call.error().id_json;
    // Whatever the page sent, the reply is JSON that carries its id back.
    auto reply = json::parse(call ? platform::bridge_ok_reply(id, "null") : platform::bridge_error_reply(id, "x"));
    fuzz::require(reply && reply->is_object() && reply->find("id") != nullptr, "the reply is JSON with an id");
    if (!call)
        return 0;
    fuzz::require(call->args.is_object(), "the arguments are an object");
    // The commands' arguments: texts by key (last occurrence) and a settings record.
    for (auto const* key : { "email", "password", "q", "text", "tab", "next" }) {
        auto const* value = call->args.find_last(key);
        if (value && std::string_view(key) == "next")
            (void)read_settings(*value);
    }
    return 0;
}
