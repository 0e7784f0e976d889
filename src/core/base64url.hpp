#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oryn {

// RFC 4648 base64 with the URL-safe alphabet and no padding, and its strict decoder.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);
// Standard alphabet with padding, and its strict decoder.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}
