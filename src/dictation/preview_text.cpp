/*
 * Picks the first non-blank line of an answer and cuts it by scalar count, using unicode::is_blank
 * and next_code_point.
 */
#include "dictation/preview_text.hpp"

#include "core/unicode.hpp"

namespace oryn {

std::string preview_text(std::string_view output)
{
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t feed = output.find('\n', start);
        std::string_view line;
        if (feed == std::string_view::npos) {
            line = output.substr(start);
            start = output.size();
        } else {
            line = output.substr(start, feed - start);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            start = feed + 1;
        }
        if (unicode::is_blank(line))
            continue;
        std::size_t offset = 0;
        // Counting code points keeps the cut on a sequence boundary: a line of two-byte characters
        // keeps 180 bytes. An ill-formed subpart counts as one.
        for (std::size_t count = 0; count < preview_length && offset < line.size(); ++count)
            unicode::next_code_point(line, offset);
        return std::string(line.substr(0, offset));
    }
    return {};
}

}
