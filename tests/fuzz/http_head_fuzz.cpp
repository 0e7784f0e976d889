// The reading of reply heads, redirects included: the header callback that
// libcurl calls once per received head line, over any sequence of lines. The
// callback and its state are internal to the transport, so its source is
// compiled here whole; the harness is linked with unused sections dropped, so
// the rest of the transport needs none of its libraries' set-up.

#include "fuzz_support.hpp"
#include "platform/linux/curl_transport.cpp"

#include <string>

using namespace oryn;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    platform::ReplyState state;
    state.head_only = (data[0] & 1) != 0;
    std::string_view rest = fuzz::as_text(data + 1, size - 1);
    // libcurl hands over one line at a time, its line break included.
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string line(rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1));
        rest.remove_prefix(line.size());
        std::size_t taken = platform::on_header(line.data(), 1, line.size(), &state);
        if (taken != line.size()) {
            fuzz::require(state.head_only && state.final_head_done, "only a head-only request stops at its head");
            break;
        }
    }
    fuzz::require(state.response.status >= 0 && state.response.status <= 999, "a status has three digits");
    return 0;
}
