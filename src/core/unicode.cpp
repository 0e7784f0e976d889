/*
 * Handles UTF-8 around one checker: sequence_length classifies the bytes at an offset, and
 * utf8_lossy, is_valid_utf8 and next_code_point all step through text by its answer, so they agree
 * on where a sequence ends and how many bytes a bad one spans. trim and to_utf16 decode through
 * next_code_point, so ill-formed input reaches them as U+FFFD instead of stopping them.
 * Lower-casing, the White_Space test and grapheme boundaries come from ICU. Both UTF-16 decoders
 * share one template that differs only in what an unpaired surrogate does.
 */
#include "core/unicode.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <climits>
#include <memory>

namespace oryn::unicode {

// Picks the length from the code point's range and spreads its bits over a lead byte and six-bit
// continuation bytes; 0xE9 gives 0xC3 (0xC0 | 0xE9 >> 6), then 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at i, or the length of the
// maximal ill-formed subpart as a negative number.
int sequence_length(std::string_view s, std::size_t i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Requires i < s.size().
    unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    int need;
    // The narrowed bounds apply to the second byte only: after 0xE0 and 0xF0 they exclude overlong
    // forms, after 0xED surrogates, and after 0xF4 anything past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return -1;
    }
    // A missing or out-of-range byte at position k returns -k: the lead and the k-1 good bytes
    // form the subpart, and the offending byte starts the next scan. In "\xE0\x80", 0x80 is below
    // 0xA0, so E0 alone is one subpart and 0x80 is a second.
    for (int k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return -k;
        unsigned char b = byte(i + k);
        unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
        if (b < min || b > max)
            return -k;
    }
    return need + 1;
}

}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    // A lower bound only: a bad byte grows to three, so "a\xFFb" yields five bytes.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        int n = sequence_length(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out += replacement;
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

// Empty input counts as valid.
bool is_valid_utf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        int n = sequence_length(bytes, i);
        if (n < 0)
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

char32_t next_code_point(std::string_view s, std::size_t& i)
{
    auto b0 = static_cast<unsigned char>(s[i]);
    int n = sequence_length(s, i);
    // Ill-formed bytes give U+FFFD and skip the same subpart utf8_lossy would replace, so loops
    // over unchecked text still advance.
    if (n <= 0) {
        i += n < 0 ? static_cast<std::size_t>(-n) : 1;
        return 0xFFFD;
    }
    char32_t c;
    if (n == 1)
        c = b0;
    else if (n == 2)
        c = b0 & 0x1F;
    else if (n == 3)
        c = b0 & 0x0F;
    else
        c = b0 & 0x07;
    // Each continuation byte appends six bits below the masked lead bits: "\xE2\x82\xAC" goes 0x2,
    // 0x82, then 0x20AC.
    for (int k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(n);
    return c;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = 0; // one past the last non-space code point
    std::size_t i = 0;
    bool seen = false;
    // One forward pass: begin is fixed at the first non-space code point and end moves past each
    // later one. U+FFFD from ill-formed bytes is not White_Space, so such bytes are kept.
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = next_code_point(text, i);
        if (!is_white_space(c)) {
            if (!seen) {
                begin = start;
                seen = true;
            }
            end = i;
        }
    }
    // Empty or all-space text gives an empty view at the text's end.
    if (!seen)
        return text.substr(text.size());
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string to_lower(std::string_view text)
{
    icu::UnicodeString unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale applies no language-specific rules such as the Turkish dotted i.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::u16string to_utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = next_code_point(text, i);
        // Above U+FFFF the value splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // giving 0xD83D from its upper ten bits and 0xDE00 from its lower ten.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

namespace {

template <bool strict> std::optional<std::string> decode_utf16(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high surrogate pairs only with a low one right after it: 0xD83D 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A high one at the end or before anything else, and a low
        // one met first, take the next branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if constexpr (strict)
                return std::nullopt;
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

}

// The dereference holds because the nullopt return is compiled out of the lossy instance.
std::string from_utf16_lossy(std::u16string_view units) { return *decode_utf16<false>(units); }
std::optional<std::string> from_utf16_strict(std::u16string_view units) { return decode_utf16<true>(units); }

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

}

std::size_t grapheme_prefix(std::string_view text, std::size_t limit)
{
    if (limit >= text.size())
        return text.size();
    // Back to the start of the sequence that `limit` falls in; a sequence has
    // at most three continuation bytes, and a longer run is no UTF-8 at all,
    // which may be cut anywhere.
    std::size_t cut = limit;
    // Offsets stay in UTF-8 bytes throughout, since ICU indexes a UText over UTF-8 by byte.
    for (int back = 0; back < 3 && cut > 0 && is_continuation_byte(text[cut]); ++back)
        --cut;
    if (is_continuation_byte(text[cut]))
        cut = limit;
    // Whether a cluster ends at `cut` depends on what comes before it and on
    // the one character after it, so the text is read up to a little past it.
    std::string_view window = text.substr(0, std::min(text.size(), cut + 8));
    // The iterator takes 32-bit offsets; this case and any ICU failure below fall back to the
    // code-point cut.
    if (window.size() > static_cast<std::size_t>(INT32_MAX))
        return cut;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, window.data(), static_cast<int64_t>(window.size()), &status));
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !clusters)
        return cut;
    clusters->setText(utext.get(), status);
    if (U_FAILURE(status))
        return cut;
    auto at = static_cast<int32_t>(cut);
    if (clusters->isBoundary(at))
        return cut;
    int32_t before = clusters->preceding(at);
    // DONE means no boundary before the cut, so the prefix is empty.
    return before == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(before);
}

}
