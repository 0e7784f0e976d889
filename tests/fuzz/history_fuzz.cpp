// history.json, as load_history reads it, and the merge of what it holds.

#include "fuzz_support.hpp"
#include "service/history_query.hpp"
#include "service/history_store.hpp"

using namespace oryn;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto items = parse_history(fuzz::as_text(data, size));
    if (!items)
        return 0;
    auto again = parse_history(serialize_items(*items));
    fuzz::require(again && *again == *items, "the written file reads back the same");
    // Merging with an empty second list must still hold the cap, so an input with more entries
    // than max_history_items tests the trimming.
    auto merged = merge(*items, {});
    fuzz::require(merged.size() <= max_history_items, "the merge keeps at most 500 entries");
    (void)filter_local_history(std::move(*items), "é");
    return 0;
}
