#include "dictation/paste_text.hpp"

#include "core/unicode.hpp"

namespace oryn {

std::string pasteable_text(std::string_view answer)
{
    std::string const text = unicode::utf8_lossy(answer);
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t c = unicode::next_code_point(text, offset);
        if (c == U'\r') {
            // CR LF is one line end; the LF that follows is kept as it comes.
            if (offset < text.size() && text[offset] == '\n')
                continue;
            out += '\n';
            continue;
        }
        bool c0 = c < 0x20 && c != U'\t' && c != U'\n';
        bool del_or_c1 = c >= 0x7F && c <= 0x9F;
        if (c0 || del_or_c1)
            continue;
        unicode::append_utf8(out, c);
    }
    return out;
}

}
