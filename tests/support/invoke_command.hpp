#pragma once

#include "app/app.hpp"
#include "core/json_value.hpp"
#include "fakes/recording_reply.hpp"
#include "ui/invoke_handler.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>

namespace oryn::testing {

// One command as the dispatcher saw it: whether it took the name, and the
// reply channel it answers through (now or from a task).
struct InvokedCommand {
    bool taken = false;
    std::shared_ptr<fakes::RecordingReply> reply;
};

// Calls a command from the main window as a page does, with its arguments
// given as JSON text.
inline InvokedCommand invoke_command(App& app, std::string name, std::string const& args_json = "{}")
{
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.has_value()) << args_json;
    auto reply = std::make_shared<fakes::RecordingReply>();
    platform::CommandCall call {
        .name = std::move(name), .args = args.value_or(json::Value {}), .window_label = "main", .reply = reply
    };
    bool taken = invoke_handler(app, std::move(call));
    return InvokedCommand { taken, reply };
}

}
