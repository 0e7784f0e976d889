// settings.json, as load_settings reads it.

#include "app/settings.hpp"
#include "fuzz_support.hpp"

using namespace oryn;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto settings = parse_settings(fuzz::as_text(data, size));
    if (!settings)
        return 0;
    // What was accepted is written whole and reads back unchanged.
    auto again = parse_settings(settings_file_text(*settings));
    fuzz::require(again && *again == *settings, "the file form reads back the same");
    auto compact = parse_settings(settings_to_json(*settings));
    fuzz::require(compact && *compact == *settings, "the compact form reads back the same");
    return 0;
}
