#pragma once

#include "app/settings.hpp"

#include <optional>
#include <string>

namespace oryn {

struct App;

// The reply of `app_state`, in the order of its JSON keys.
struct AppSnapshot {
    bool signedIn = false;
    Settings settings;
    std::string server;
    bool canType = true;
    bool notch = false;
    std::string version;
    std::string platform = "linux";
    std::optional<std::string> tab;
    bool misplaced = false;

    friend bool operator==(AppSnapshot const&, AppSnapshot const&) = default;
};

// Takes the snapshot; the pending tab is moved out, so it reaches exactly one
// caller.
AppSnapshot app_snapshot(App& app);

// Compact JSON, keys in declaration order.
std::string serialize_app_snapshot(AppSnapshot const& snapshot);

}
