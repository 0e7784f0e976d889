/*
 * Gathers the state the pages need from the running App into an AppSnapshot, then writes it out as
 * one compact JSON object. app_snapshot checks whether a sign-in token can be read and copies the
 * settings, service address and config version, then takes the two shared locks in turn.
 * serialize_app_snapshot only reads the finished value and takes no locks.
 */
#include "ui/app_snapshot.hpp"

#include "app/app.hpp"
#include "core/json_writer.hpp"
#include "service/service_client.hpp"
#include "service/session_token.hpp"

namespace oryn {

AppSnapshot app_snapshot(App& app)
{
    AppSnapshot snapshot;
    // The token itself goes no further than this test.
    snapshot.signedIn = read_token(app).has_value();
    snapshot.settings = settings_snapshot(app);
    snapshot.server = service_base_url(app);
    snapshot.canType = true;
    snapshot.version = app.config.version;
    snapshot.platform = "linux";
    snapshot.misplaced = false;
    {
        // Lock order: placement, then pending_tab.
        auto placement = app.shared.placement.lock();
        snapshot.notch = placement->notch;
        auto pending = app.shared.pending_tab.lock();
        // std::exchange leaves the pending tab empty, so a second snapshot taken straight after
        // reports no tab.
        snapshot.tab = std::exchange(*pending, std::nullopt);
    }
    return snapshot;
}

std::string serialize_app_snapshot(AppSnapshot const& snapshot)
{
    json::Writer writer;
    writer.begin_object();
    writer.key("signedIn").boolean(snapshot.signedIn);
    writer.key("settings");
    serialize_settings(snapshot.settings, writer);
    writer.key("server").string(snapshot.server);
    writer.key("canType").boolean(snapshot.canType);
    writer.key("notch").boolean(snapshot.notch);
    writer.key("version").string(snapshot.version);
    writer.key("platform").string(snapshot.platform);
    writer.key("tab").optional_string(snapshot.tab);
    writer.key("misplaced").boolean(snapshot.misplaced);
    writer.end_object();
    return writer.take();
}

}
