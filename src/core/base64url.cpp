#include "core/base64url.hpp"

#include <sodium.h>

namespace oryn {
namespace {

std::string encode(std::string_view bytes, int variant)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(
        out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(), variant);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

}

std::string base64url_encode(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING); }
std::string base64_encode(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_ORIGINAL); }

namespace {

// libsodium's constant-time lookup reads a byte above 0x7F as a negative int
// and takes it for one of the alphabet's last two characters, so such bytes
// would decode. Every byte is checked against the alphabet first; '=' is left
// for libsodium's own padding rules where the variant has padding.
bool only_alphabet(std::string_view text, int variant)
{
    bool const url = variant == sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    for (char c : text) {
        bool const letter_or_digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        bool const extra = url ? (c == '-' || c == '_') : (c == '+' || c == '/' || c == '=');
        if (!letter_or_digit && !extra)
            return false;
    }
    return true;
}

std::optional<std::string> decode(std::string_view text, int variant)
{
    if (!only_alphabet(text, variant))
        return std::nullopt;
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    char const* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
            &length, &end, variant)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

}

std::optional<std::string> base64_decode(std::string_view text) { return decode(text, sodium_base64_VARIANT_ORIGINAL); }

std::optional<std::string> base64url_decode(std::string_view text)
{
    return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

}
