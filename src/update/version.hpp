#pragma once

#include "core/result.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oryn::update {

// A semantic version (SemVer 2.0.0). Build metadata is kept for display but
// takes no part in the order, as the standard requires.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers, empty for a release
    std::vector<std::string> build;

    // Precedence: the three numbers, then a release above any of its
    // pre-releases, then the pre-release identifiers one by one.
    friend std::strong_ordering operator<=>(SemVer const& a, SemVer const& b);
    friend bool operator==(SemVer const& a, SemVer const& b) { return (a <=> b) == 0; }
};

// Strict reading of a version text such as "1.0.4", "2.0.0-rc.1+build.5".
Result<SemVer> parse_semver(std::string_view text);

}
