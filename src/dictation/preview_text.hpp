#pragma once

#include <string>
#include <string_view>

namespace oryn {

// The first line of an answer that holds a non-white-space character, cut after
// 90 scalar values; lines end at a line feed, which takes one carriage return
// before it along.
std::string preview_text(std::string_view output);

inline constexpr std::size_t preview_length = 90;

}
