/*
 * Turns island payloads into compact JSON through json::Writer and sends them to the island window
 * through the platform shell. set_island builds the usual payload and hands it to emit_island,
 * which serializes only when a shell is present. write_placement is shared, so a placement reads
 * the same alone or nested in a payload.
 */
#include "dictation/island_events.hpp"

#include "app/app.hpp"
#include "app/settings.hpp"
#include "core/json_writer.hpp"
#include "platform/names.hpp"
#include "platform/shell.hpp"

namespace oryn {

namespace {

void write_placement(json::Writer& writer, Placement const& placement)
{
    writer.begin_object();
    writer.key("notch").boolean(placement.notch);
    writer.key("notchWidth").number(placement.notchWidth);
    writer.end_object();
}

}

std::string serialize_placement(Placement const& placement)
{
    json::Writer writer;
    write_placement(writer, placement);
    return writer.take();
}

std::string serialize_island_payload(IslandPayload const& payload)
{
    json::Writer writer;
    writer.begin_object();
    writer.key("state").string(payload.state);
    writer.key("label").optional_string(payload.label);
    writer.key("preview").optional_string(payload.preview);
    writer.key("pasted");
    // pasted and placement have no optional helper, so each picks between its value and null here.
    if (payload.pasted)
        writer.boolean(*payload.pasted);
    else
        writer.null();
    writer.key("sound").boolean(payload.sound);
    writer.key("placement");
    if (payload.placement)
        write_placement(writer, *payload.placement);
    else
        writer.null();
    writer.end_object();
    return writer.take();
}

void set_island(App& app, std::string state, std::optional<std::string> label)
{
    // Read from a settings snapshot at each call, so a change to sounds applies from the next
    // event on; preview, pasted and placement stay empty and go out as null.
    bool sound = settings_snapshot(app).sounds;
    emit_island(app, IslandPayload { .state = std::move(state), .label = std::move(label), .sound = sound });
}

void emit_island(App& app, IslandPayload const& payload)
{
    // The island is only a display: a missing shell or window loses the event.
    if (!app.platform.shell)
        return;
    app.platform.shell->emit(names::island_window, names::island_event, serialize_island_payload(payload));
}

}
