// The reading of reply heads, interim ones and redirects included, over any
// sequence of lines as the HTTP library hands them over. The first byte chooses the request: bit
// 0 asks for the head only, bit 1 bounds the body the reply may announce.

#include "fuzz_support.hpp"
#include "platform/reply_head_reader.hpp"

#include <string>

using namespace oryn;

namespace {

constexpr std::size_t announced_body_bound = 64;

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    platform::ReplyHeadOptions options {
        .head_only = (data[0] & 1) != 0,
        .max_body = (data[0] & 2) != 0 ? announced_body_bound : 0,
    };
    platform::ReplyHeadReader reader(options);
    std::string_view rest = fuzz::as_text(data + 1, size - 1);
    // The library hands over one line at a time, its line break included.
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string line(rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1));
        rest.remove_prefix(line.size());
        auto next = reader.read_line(line);
        if (next == platform::ReplyHeadReader::Next::StopAtHead) {
            fuzz::require(options.head_only && reader.final_head_done(), "only a head-only request stops at its head");
            break;
        }
        if (next == platform::ReplyHeadReader::Next::StopAtRedirect) {
            auto status = reader.response().status;
            fuzz::require(
                reader.redirected() && !reader.final_head_done() && status >= 300 && status < 400 && status != 304,
                "only a redirect's head, which is no final head, stops the exchange as a redirect");
            break;
        }
        if (next == platform::ReplyHeadReader::Next::RefuseBody) {
            fuzz::require(options.max_body != 0 && !options.head_only && reader.final_head_done(),
                "only a bounded request refuses a body, and only after the final head");
            break;
        }
    }
    fuzz::require(reader.response().status >= 0 && reader.response().status <= 999, "a status has three digits");
    return 0;
}
