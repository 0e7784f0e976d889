#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oryn::unicode {

// UTF-8 from arbitrary bytes: every ill-formed sequence becomes U+FFFD, one per
// maximal ill-formed subpart (the substitution practice of the Unicode standard).
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Code points of the Unicode White_Space property.
bool is_white_space(char32_t c);
// The text without White_Space characters at either end.
std::string_view trim(std::string_view text);
bool is_blank(std::string_view text); // empty or White_Space only

// Default (root locale) lower-case conversion with the full mappings and the
// final-sigma rule; no case folding.
std::string to_lower(std::string_view text);

// UTF-16 code units of a UTF-8 text.
std::u16string to_utf16(std::string_view text);
// UTF-8 of UTF-16 code units, unpaired surrogates replaced by U+FFFD.
std::string from_utf16_lossy(std::u16string_view units);
// UTF-8 of UTF-16 code units, or none when a surrogate is unpaired.
std::optional<std::string> from_utf16_strict(std::u16string_view units);

// The longest prefix of `text` no longer than `limit` bytes that ends at the
// end of a user-perceived character (an extended grapheme cluster): never
// inside a UTF-8 sequence, never between a letter and its combining marks or
// inside an emoji sequence. Its length in bytes.
std::size_t grapheme_prefix(std::string_view text, std::size_t limit);

// Decodes one scalar value at `offset` of valid UTF-8, advancing the offset.
char32_t next_code_point(std::string_view text, std::size_t& offset);
void append_utf8(std::string& out, char32_t c);

}
