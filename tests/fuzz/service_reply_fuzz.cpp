// The bodies of the service's replies: the dictations list, the upload's
// answer, the sign-in reply and the error replies. The first byte picks the
// reader, the rest is the body.

#include "core/json_value.hpp"
#include "fuzz_support.hpp"
#include "service/history_query.hpp"
#include "service/protocol.hpp"
#include "service/service_client.hpp"

using namespace oryn;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::uint8_t const reader = data[0];
    platform::HttpResponse response;
    response.body.assign(reinterpret_cast<char const*>(data + 1), size - 1);
    std::string const body = reply_text(response);
    switch (reader % 4) {
    case 0: {
        auto list = read_dictations_reply(body);
        if (list) {
            auto merged = merge({}, *list);
            fuzz::require(merged.size() <= max_history_items, "the merge keeps at most 500 entries");
            auto reply = parse_history(serialize_items(merged));
            fuzz::require(reply.has_value(), "the merged history is a readable history");
        }
        break;
    }
    case 1:
        (void)read_dictation_reply(body);
        break;
    case 2:
        if (auto parsed = json::parse(body)) {
            (void)read_sign_in_token(*parsed);
            (void)read_user_name(*parsed);
        }
        break;
    default: {
        auto message = api_error_message(static_cast<std::uint16_t>(400 + reader % 200), body);
        // The service's own "error" text, or without an "error" key its
        // "message" text, comes back unchanged, even when empty; every other
        // reply yields a message of the program's own.
        auto parsed = json::parse(body);
        bool const object = parsed && parsed->is_object();
        auto const* error = object ? parsed->find_last("error") : nullptr;
        auto const* text = object && !error ? parsed->find_last("message") : nullptr;
        if (error && error->is_string())
            fuzz::require(message == error->text, "an error text is given unchanged");
        else if (text && text->is_string())
            fuzz::require(message == text->text, "a message text is given unchanged");
        else
            fuzz::require(!message.empty(), "an error reply always has a message");
        break;
    }
    }
    return 0;
}
