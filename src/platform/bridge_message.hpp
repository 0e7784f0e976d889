#pragma once

#include "core/json_value.hpp"
#include "core/result.hpp"

#include <string>
#include <string_view>

namespace oryn::platform {

// One call from a page: {"id":N,"cmd":"name","args":{...}}. The id is kept as
// the JSON text the page wrote, so the reply carries it back unchanged.
struct BridgeCall {
    std::string id_json;
    std::string command;
    json::Value args; // an object; empty when the page sent none
};

// A message that is no call; the reply still names the id when there was one.
struct BridgeRefusal {
    std::string id_json; // "null" when the message had no usable id
    std::string reason;
};

Result<BridgeCall, BridgeRefusal> parse_bridge_call(std::string_view text);

// The reply texts the page's promise resolves to.
std::string bridge_ok_reply(std::string_view id_json, std::string_view value_json);
std::string bridge_error_reply(std::string_view id_json, std::string_view message);

}
