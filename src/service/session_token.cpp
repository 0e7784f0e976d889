/*
 * Keeps the session token in the platform credential store, under one entry derived from the
 * configured application identifier. The token is stored as UTF-16LE bytes. read_token,
 * store_token and delete_token each open the entry afresh and do nothing useful when there is no
 * store or the identifier is empty. Reading treats every failure as "no token", storing turns
 * failures into the user's message, and deleting ignores them.
 */
#include "service/session_token.hpp"

#include "app/app.hpp"
#include "core/unicode.hpp"
#include "platform/credentials.hpp"

namespace oryn {

namespace {

constexpr std::string_view store_unavailable = "Trousseau indisponible.";
constexpr std::string_view store_prefix = "Trousseau : ";

struct Entry {
    platform::CredentialStore& store;
    platform::CredentialName name;
};

// The one entry that holds the token: service = the application identifier,
// account "session". None when there is no store to open it in.
std::optional<Entry> credential_entry(App& app)
{
    if (!app.platform.credentials || app.config.app_id.empty())
        return std::nullopt;
    // The third name part is built from the identifier, e.g. identifier "x" gives "session.x".
    return Entry { *app.platform.credentials,
        platform::CredentialName { app.config.app_id, "session", "session." + app.config.app_id } };
}

}

std::string encode_token(std::string_view token)
{
    std::u16string units = unicode::to_utf16(token);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        // Low byte first: 'A' (0x0041) becomes 0x41 0x00. A character outside the basic plane
        // becomes two surrogate units, so four bytes.
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::optional<std::string> decode_token(std::string_view bytes)
{
    // An odd count cannot hold whole 16-bit units.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        units += static_cast<char16_t>(
            static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return unicode::from_utf16_strict(units);
}

std::optional<std::string> read_token(App& app)
{
    auto entry = credential_entry(app);
    if (!entry)
        return std::nullopt;
    auto bytes = entry->store.read_secret(entry->name);
    if (!bytes)
        return std::nullopt;
    auto token = decode_token(*bytes);
    // An empty decoded token is treated like nothing stored.
    if (!token || token->empty())
        return std::nullopt;
    return token;
}

Result<void> store_token(App& app, std::string_view token)
{
    auto entry = credential_entry(app);
    if (!entry)
        return fail(std::string(store_unavailable));
    std::string bytes = encode_token(token);
    // The bound counts code units. For example, 1281 ASCII characters give 2562 bytes, and 1281 >
    // 1280, so this fails before anything is written and the old token stays.
    if (bytes.size() / 2 > max_token_units) {
        platform::CredentialError too_long { platform::CredentialError::Kind::TooLong, "password encoded as UTF-16",
            max_token_units * 2 };
        return fail(std::string(store_prefix) + too_long.message());
    }
    if (auto written = entry->store.write_secret(entry->name, bytes); !written)
        return fail(std::string(store_prefix) + written.error().message());
    return {};
}

void delete_token(App& app)
{
    auto entry = credential_entry(app);
    if (!entry)
        return;
    (void)entry->store.delete_secret(entry->name);
}

}
