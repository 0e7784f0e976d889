#pragma once

#include "app/shared.hpp"

#include <optional>
#include <string>

namespace oryn {

struct App;

// What the island window shows; each event is complete in itself.
struct IslandPayload {
    std::string state; // "idle", "listening", "thinking", "done", "error"
    std::optional<std::string> label;
    std::optional<std::string> preview;
    std::optional<bool> pasted;
    bool sound = false;
    std::optional<Placement> placement; // none: the page keeps its current shape

    friend bool operator==(IslandPayload const&, IslandPayload const&) = default;
};

// {"notch":false,"notchWidth":0.0}
std::string serialize_placement(Placement const& placement);
// Compact, every key in order, absent values as null.
std::string serialize_island_payload(IslandPayload const& payload);

// The usual payload: the state and label, sound from the current settings,
// nothing else. Callable from any thread; never fails towards the caller.
void set_island(App& app, std::string state, std::optional<std::string> label);
// Sends the "island" event to the island window; the outcome is ignored.
void emit_island(App& app, IslandPayload const& payload);

}
