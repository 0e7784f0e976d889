// Both base64 decoders: the URL-safe one without padding and the standard one.

#include "core/base64url.hpp"
#include "fuzz_support.hpp"

using namespace oryn;

namespace {

// An empty text counts as made only of the alphabet, since find_first_not_of then returns npos.
bool only(std::string_view text, std::string_view alphabet)
{
    return text.find_first_not_of(alphabet) == std::string_view::npos;
}

constexpr std::string_view letters_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The input bytes serve twice: as encoded text to decode, and below as the byte string to
    // encode.
    auto text = fuzz::as_text(data, size);
    // Static, so the alphabets are built once per process: the URL one adds - and _ to letters and
    // digits, the standard one adds +, / and the padding sign =.
    static std::string const url_alphabet = std::string(letters_digits) + "-_";
    static std::string const standard_alphabet = std::string(letters_digits) + "+/=";
    if (auto bytes = base64url_decode(text)) {
        fuzz::require(only(text, url_alphabet), "base64url accepts only its alphabet");
        // Encoding the decoded bytes must give back the very text accepted, so no two accepted
        // texts decode to the same bytes.
        fuzz::require(base64url_encode(*bytes) == text, "base64url accepts only the canonical form");
    }
    if (auto bytes = base64_decode(text)) {
        fuzz::require(only(text, standard_alphabet), "base64 accepts only its alphabet");
        fuzz::require(base64_encode(*bytes) == text, "base64 accepts only the canonical form");
    }
    // Every byte string survives both encodings.
    fuzz::require(base64url_decode(base64url_encode(text)) == std::optional<std::string>(text), "base64url round trip");
    fuzz::require(base64_decode(base64_encode(text)) == std::optional<std::string>(text), "base64 round trip");
    return 0;
}
