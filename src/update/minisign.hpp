#pragma once

#include "core/result.hpp"

#include <string_view>

namespace oryn::update {

// The texts of the verification failures, as the update page shows them.
inline constexpr char const* invalid_encoding_text = "Invalid encoding in minisign data";
inline constexpr char const* other_key_text = "The signature was created with a different key than the one provided";
inline constexpr char const* verification_failed_text = "The signature verification failed";
inline constexpr char const* unexpected_algorithm_text = "Unexpected signature algorithm";

// Checks `data` against a minisign signature with a minisign public key. Both
// arrive as standard base64 of the whole file text (comment lines included).
// Accepts signatures over the bytes themselves ("Ed") and over their BLAKE2b-512
// hash ("ED"); the trusted comment's global signature must hold as well.
Result<void> verify_minisign(
    std::string_view data, std::string_view signature_base64, std::string_view public_key_base64);

}
