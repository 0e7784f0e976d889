#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oryn {

struct App;

// The longest token the store accepts, in UTF-16 code units.
inline constexpr std::size_t max_token_units = 1280;

// The stored session token, or none when nothing usable is stored (no store,
// nothing stored, undecodable bytes, the empty text). Never an error.
std::optional<std::string> read_token(App& app);

// Stores the token, replacing the previous one. The error is the user's message:
// "Trousseau indisponible." or "Trousseau : " + the store's text.
Result<void> store_token(App& app, std::string_view token);

// Removes the stored token; every failure is ignored.
void delete_token(App& app);

// The stored form of a token (UTF-16LE code units) and its strict decoding.
std::string encode_token(std::string_view token);
std::optional<std::string> decode_token(std::string_view bytes);

}
