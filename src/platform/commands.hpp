#pragma once

#include "core/json_value.hpp"

#include <functional>
#include <memory>
#include <string>

namespace oryn::platform {

// The answer channel of one command call from a page. Exactly one of the two
// is used, once, from any thread.
class Reply {
public:
    virtual ~Reply() = default;
    // A JSON value, already written as JSON text.
    virtual void ok(std::string json) = 0;
    // An error text, delivered to the page unchanged as the reason of the call.
    virtual void error(std::string text) = 0;
};

struct CommandCall {
    std::string name;
    json::Value args; // an object of named arguments (empty object for none)
    std::string window_label; // "main" or "island"
    std::shared_ptr<Reply> reply;
};

// Returns whether it took the call; the shell answers an untaken call with its
// own not-found error.
using CommandHandler = std::function<bool(CommandCall)>;

// The shell's own error texts for a call it cannot dispatch.
std::string command_not_found_error(std::string const& name);
std::string invalid_argument_error(std::string const& command, std::string const& key, std::string const& reason);

}
