#pragma once

#include "core/json_value.hpp"
#include "core/result.hpp"
#include "update/version.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace oryn::update {

inline constexpr char const* no_release_json_text = "Could not fetch a valid release JSON from the remote";
inline constexpr char const* missing_url_text = "the `url` field was not set on the updater response";
inline constexpr char const* missing_signature_text = "the `signature` field was not set on the updater response";
inline constexpr char const* not_https_url_text = "the `url` field of the updater response is not an https URL";

// What a build is, for picking its package out of a release manifest.
struct Target {
    std::string os; // "linux"
    std::string arch; // "x86_64", "aarch64", ...
    std::string installer; // "deb"

    // The keys looked up in `platforms`, most specific first.
    std::vector<std::string> keys() const;
};

// The target this program was compiled for.
Target build_target();

// A release manifest read from the update endpoint. The package entries stay
// unread until the release is known to be newer, so a manifest that only
// serves other systems still answers "nothing newer" cleanly.
struct Manifest {
    std::string version_text;
    SemVer version;
    json::Value document;
};

struct Package {
    std::string url;
    std::string signature; // base64 of the minisign signature file
};

// Whether a URL is an absolute https one: "https://" (in any case) and a host.
bool is_https_url(std::string_view url);

// Reads the manifest's JSON text; its version must be a semantic version.
Result<Manifest> read_manifest(std::string_view json_text);

// The package for `target`: the first of its keys found in `platforms`, or the
// top-level `url` and `signature` when the manifest has no `platforms`. Its
// URL must be an https one.
Result<Package> select_package(Manifest const& manifest, Target const& target);

}
