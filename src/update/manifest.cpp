/*
 * Reads a release manifest from JSON text and picks the package for this build out of it.
 * read_manifest checks the types of the top-level fields, parses the version and keeps the whole
 * document. select_package later reads either the target's `platforms` entry or the top-level url
 * and signature, and accepts only an https URL. build_target takes the target from the compiler's
 * architecture macros, and an unknown architecture stops the build.
 */
#include "update/manifest.hpp"

#include <cctype>

namespace oryn::update {

namespace {

// Names an unexpected value the way the manifest's reader reports it.
Result<void> expect_field(
    json::Value const& object, std::string_view key, bool required, json::Value::Kind kind, char const* expected)
{
    // A repeated key fails even when every copy has the right type.
    auto count = object.count(key);
    if (count > 1)
        return fail("duplicate field `" + std::string(key) + "`");
    auto const* value = object.find(key);
    if (!value) {
        if (required)
            return fail("missing field `" + std::string(key) + "`");
        return {};
    }
    // An optional field may also be null, which reads as absent.
    if (!required && value->is_null())
        return {};
    if (value->kind != kind)
        return fail(
            "invalid type: " + value->describe() + ", expected " + expected + " for field `" + std::string(key) + "`");
    return {};
}

// The text of a string field that expect_field has accepted, or nullptr when
// absent or null.
std::string const* text_of(json::Value const& object, std::string_view key)
{
    auto const* value = object.find(key);
    return value && value->is_string() ? &value->text : nullptr;
}

std::string quoted_list(std::vector<std::string> const& keys)
{
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += "\"" + keys[i] + "\"";
    }
    return out + "]";
}

}

bool is_https_url(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    // A host must follow: "https:///path" names none.
    char first = url[scheme.size()];
    return first != '/' && first != '?' && first != '#';
}

namespace {

// The package as the manifest names it, once its URL is known to be HTTPS.
Result<Package> https_package(std::string const& url, std::string const& signature)
{
    if (!is_https_url(url))
        return fail(not_https_url_text);
    return Package { .url = url, .signature = signature };
}

}

// For os "linux", arch "x86_64" and installer "deb", this gives "linux-x86_64-deb" and then
// "linux-x86_64".
std::vector<std::string> Target::keys() const { return { os + "-" + arch + "-" + installer, os + "-" + arch }; }

Target build_target()
{
#if defined(__x86_64__)
    char const* arch = "x86_64";
#elif defined(__aarch64__)
    char const* arch = "aarch64";
#elif defined(__i386__)
    char const* arch = "i686";
#elif defined(__arm__)
    char const* arch = "armv7";
#else
#error "unknown target architecture"
#endif
    return { .os = "linux", .arch = arch, .installer = "deb" };
}

Result<Manifest> read_manifest(std::string_view json_text)
{
    auto document = json::parse(json_text);
    if (!document)
        return fail(document.error().message);
    if (!document->is_object())
        return fail("invalid type: " + document->describe() + ", expected a release manifest object");

    using Kind = json::Value::Kind;
    // All six checks run while the list is built; the loop then reports the first failure in this
    // order, so a problem with "version" is reported before any other.
    for (auto check : {
             expect_field(*document, "version", true, Kind::String, "a string"),
             expect_field(*document, "notes", false, Kind::String, "a string"),
             expect_field(*document, "pub_date", false, Kind::String, "a string"),
             expect_field(*document, "platforms", false, Kind::Object, "a map"),
             expect_field(*document, "url", false, Kind::String, "a string"),
             expect_field(*document, "signature", false, Kind::String, "a string"),
         }) {
        if (!check)
            return std::unexpected(check.error());
    }

    Manifest manifest;
    // The dereference is sound because the check above required "version" to be a present string.
    manifest.version_text = *text_of(*document, "version");
    auto version = parse_semver(manifest.version_text);
    if (!version)
        return std::unexpected(version.error());
    manifest.version = std::move(*version);
    manifest.document = std::move(*document);
    return manifest;
}

Result<Package> select_package(Manifest const& manifest, Target const& target)
{
    auto const& document = manifest.document;
    auto const* platforms = document.find("platforms");
    // A null `platforms` is treated like an absent one and falls back to the top-level fields.
    if (platforms && !platforms->is_null()) {
        auto keys = target.keys();
        for (auto const& key : keys) {
            auto const* entry = platforms->find(key);
            // An absent key is skipped, but the first key found decides: a malformed entry there
            // fails rather than trying the less specific key.
            if (!entry)
                continue;
            if (!entry->is_object())
                return fail("invalid type: " + entry->describe() + ", expected a platform entry for `" + key + "`");
            for (auto check : {
                     expect_field(*entry, "url", true, json::Value::Kind::String, "a string"),
                     expect_field(*entry, "signature", true, json::Value::Kind::String, "a string"),
                 }) {
                if (!check)
                    return std::unexpected(check.error());
            }
            return https_package(*text_of(*entry, "url"), *text_of(*entry, "signature"));
        }
        // When `platforms` is present and none of the keys is found, this is an error even if
        // top-level url and signature exist; the list reads like ["linux-x86_64-deb",
        // "linux-x86_64"].
        return fail(
            "None of the fallback platforms `" + quoted_list(keys) + "` were found in the response `platforms` object");
    }
    auto const* url = text_of(document, "url");
    // text_of returns nullptr for an absent or null field, so both cases read as not set.
    if (!url)
        return fail(missing_url_text);
    auto const* signature = text_of(document, "signature");
    if (!signature)
        return fail(missing_signature_text);
    return https_package(*url, *signature);
}

}
