#pragma once

#include <filesystem>
#include <string>

namespace oryn {

// The build-time identity and endpoints.
struct Config {
    std::string product_name = "Oryn";
    std::string version; // "1.0.4"
    std::string app_id; // names the data folder and the stored secret
    std::string service_url; // https origin of the dictation service
    std::string update_url;
    std::string update_pubkey; // base64 of the minisign public-key file
    // The per-user data folder (settings.json, history.json); empty when the
    // platform could not name one.
    std::filesystem::path data_dir;
};

// The build settings compiled into this program.
Config build_config();

}
