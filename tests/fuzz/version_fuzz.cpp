// Version texts of the manifest, and their order. The input is two versions
// separated by a line feed.

#include "fuzz_support.hpp"
#include "update/version.hpp"

using namespace oryn;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto text = fuzz::as_text(data, size);
    auto split = text.find('\n');
    auto a = update::parse_semver(text.substr(0, split));
    if (split == std::string_view::npos || !a)
        return 0;
    auto b = update::parse_semver(text.substr(split + 1));
    if (!b)
        return 0;
    // Precedence is a total order: reversing the operands reverses the answer.
    fuzz::require((*a <=> *b) == (0 <=> (*b <=> *a)), "the order is antisymmetric");
    fuzz::require((*a <=> *a) == 0, "a version equals itself");
    return 0;
}
