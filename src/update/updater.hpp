#pragma once

#include "core/result.hpp"
#include "update/manifest.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace oryn::platform {
class HttpTransport;
class Opener;
}

namespace oryn::update {

inline constexpr char const* incomplete_body_text = "the connection ended before the whole response body arrived";

// Bounds of every updater request. There is no total time-out, so a slow
// mirror can still deliver a large package, but a server that does not answer
// the connection, or stops sending, cannot hold a worker forever.
inline constexpr std::chrono::milliseconds default_connect_timeout { 20'000 };
inline constexpr std::chrono::seconds default_stall_timeout { 30 };
// No release manifest comes near the first bound, and no package of this
// program near the second; a body above them is refused unread.
inline constexpr std::size_t default_max_manifest_bytes = std::size_t { 1 } << 20;
inline constexpr std::size_t default_max_package_bytes = std::size_t { 256 } << 20;

// The error of a reply refused for its size.
std::string too_large_body_text(std::size_t limit);

struct UpdaterOptions {
    std::string endpoint; // URL of the release manifest
    std::string public_key; // base64 of the minisign public-key file
    std::string current_version; // the running program's version
    Target target;
    platform::HttpTransport* http = nullptr;
    platform::Opener* opener = nullptr;
    // Where the private folder for the downloaded package is made.
    std::filesystem::path temp_root;
    std::chrono::milliseconds connect_timeout = default_connect_timeout;
    std::chrono::seconds stall_timeout = default_stall_timeout;
    std::size_t max_manifest_bytes = default_max_manifest_bytes;
    std::size_t max_package_bytes = default_max_package_bytes;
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
