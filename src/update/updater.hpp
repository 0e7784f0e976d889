#pragma once

#include "core/result.hpp"
#include "update/manifest.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace oryn::platform {
class HttpTransport;
class Opener;
}

namespace oryn::update {

inline constexpr char const* incomplete_body_text = "the connection ended before the whole response body arrived";

struct UpdaterOptions {
    std::string endpoint; // URL of the release manifest
    std::string public_key; // base64 of the minisign public-key file
    std::string current_version; // the running program's version
    Target target;
    platform::HttpTransport* http = nullptr;
    platform::Opener* opener = nullptr;
    // Where the private folder for the downloaded package is made.
    std::filesystem::path temp_root;
};

// A release newer than the running program, with its package for this target.
struct Update {
    std::string version;
    std::string url;
    std::string signature;
};

// One check-download-install round. Holds no state beyond its options: every
// command builds its own and drops it afterwards.
class Updater {
public:
    static Result<Updater> create(UpdaterOptions options);

    // Asks the endpoint for its release; none when it is not newer.
    Result<std::optional<Update>> check() const;

    // Downloads the package, verifies its signature, writes it to a private
    // temporary file and hands that to the desktop's opener. Nothing touches
    // the disk before the signature holds. Returns once the hand-off worked;
    // ending the process is the caller's business.
    Result<std::filesystem::path> download_and_install(Update const& update) const;

private:
    Updater(UpdaterOptions options, SemVer current)
        : m_options(std::move(options))
        , m_current(std::move(current))
    {
    }

    UpdaterOptions m_options;
    SemVer m_current;
};

// "404 Not Found": the code and the standard reason phrase, falling back to the
// phrase the server sent for codes without a standard one.
std::string status_text(int status, std::string_view received_reason);

}
