/*
 * Parses version texts strictly and orders them by SemVer precedence. parse_semver cuts off build
 * metadata at the first '+', then a pre-release at the first '-' of what remains, and requires
 * exactly three dot-separated numbers. Each number must be digits only, without a leading zero,
 * and must fit in 64 bits. Identifiers go through parse_identifiers. operator<=> compares the
 * numbers, then whether there is a pre-release, then the identifiers through compare_identifier.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>

namespace oryn::update {

namespace {

bool is_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty parts are kept, so "1..2" gives "1", "", "2" and an empty text gives one empty part;
// callers then refuse these as not digits or as invalid identifiers.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// The digit check runs first, so the only failure left to from_chars is a value out of range, such
// as "18446744073709551616" (2^64).
Result<std::uint64_t> parse_number(std::string_view part, std::string_view text, char const* what)
{
    if (!is_digits(part))
        return fail("invalid " + std::string(what) + " version number in `" + std::string(text) + "`");
    if (part.size() > 1 && part[0] == '0')
        return fail("invalid leading zero in " + std::string(what) + " version number in `" + std::string(text) + "`");
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size())
        return fail(
            "value of " + std::string(what) + " version number exceeds u64::MAX in `" + std::string(text) + "`");
    return value;
}

// numeric_rule is true for the pre-release part and false for build metadata.
Result<std::vector<std::string>> parse_identifiers(std::string_view part, std::string_view text, bool numeric_rule)
{
    std::vector<std::string> identifiers;
    for (auto identifier : split(part, '.')) {
        if (identifier.empty() || !std::all_of(identifier.begin(), identifier.end(), is_identifier_char))
            return fail("invalid identifier in `" + std::string(text) + "`");
        // Only pre-release identifiers forbid leading zeros; build metadata keeps them.
        if (numeric_rule && is_digits(identifier) && identifier.size() > 1 && identifier[0] == '0')
            return fail("invalid leading zero in pre-release identifier in `" + std::string(text) + "`");
        identifiers.emplace_back(identifier);
    }
    return identifiers;
}

// A numeric identifier ranks below an alphanumeric one. Two alphanumeric identifiers compare byte
// by byte in ASCII, so "Z" sorts before "a".
std::strong_ordering compare_identifier(std::string const& a, std::string const& b)
{
    bool a_numeric = is_digits(a);
    bool b_numeric = is_digits(b);
    // For example, "2" against "10" has lengths 1 and 2, so 2 is less than 10 without parsing
    // either numeral.
    if (a_numeric && b_numeric) {
        // Without leading zeros, a longer numeral is the larger number, so no
        // overflow can arise from identifiers of any length.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}

std::strong_ordering operator<=>(SemVer const& a, SemVer const& b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A release is greater than a pre-release: for 1.0.0 against 1.0.0-rc.1 this compares true
    // with false, so 1.0.0 comes out greater. When both pre-releases are empty, the two versions
    // are equal.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();
    auto count = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0)
            return c;
    }
    // When the shared identifiers are all equal, the longer list is greater, so 1.0.0-alpha is
    // less than 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

Result<SemVer> parse_semver(std::string_view text)
{
    if (text.empty())
        return fail("empty string, expected a semver version");
    std::string_view rest = text;
    std::string_view build_part;
    std::string_view pre_part;
    bool has_build = false;
    bool has_pre = false;
    // The '+' is cut first, so a '-' inside build metadata, as in "1.0.0+build-5", does not start
    // a pre-release. In "1.0.0-rc-1", "rc-1" stays one identifier.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        build_part = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre_part = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        has_pre = true;
    }
    auto numbers = split(rest, '.');
    if (numbers.size() != 3)
        return fail("invalid semantic version `" + std::string(text) + "`, expected major.minor.patch");
    SemVer version;
    auto major = parse_number(numbers[0], text, "major");
    if (!major)
        return std::unexpected(major.error());
    auto minor = parse_number(numbers[1], text, "minor");
    if (!minor)
        return std::unexpected(minor.error());
    auto patch = parse_number(numbers[2], text, "patch");
    if (!patch)
        return std::unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (has_pre) {
        auto pre = parse_identifiers(pre_part, text, true);
        if (!pre)
            return std::unexpected(pre.error());
        version.pre_release = std::move(*pre);
    }
    if (has_build) {
        auto build = parse_identifiers(build_part, text, false);
        if (!build)
            return std::unexpected(build.error());
        version.build = std::move(*build);
    }
    return version;
}

}
