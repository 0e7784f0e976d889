#pragma once

#include "platform/http.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oryn::platform {

struct ReplyHeadOptions {
    // Stop once the head of the final reply has arrived (a head-only request).
    bool head_only = false;
    // Refuse a final reply whose head announces a longer body; 0: no bound.
    std::size_t max_body = 0;
};

// Reads the heads of the replies on one connection of a request, one line at
// a time as the HTTP library hands them over: the head of an interim 1xx
// reply is replaced by the next one, so that what remains is the head of the
// final reply, or of a redirect, which ends the exchange there (the caller
// follows it, or not, on a connection of its own). It knows nothing of the
// library, which keeps it testable on its own and safe to feed any bytes.
class ReplyHeadReader {
public:
    // What the transfer does after a line.
    enum class Next {
        Continue,
        // The final head has arrived and the request wants no more.
        StopAtHead,
        // A redirect's head has arrived: its body is of no use, and the
        // request goes on at its location, if anywhere.
        StopAtRedirect,
        // The final head announces a body over the bound: none of it is read.
        RefuseBody,
    };

    explicit ReplyHeadReader(ReplyHeadOptions options);

    // One line as received, its line break included or not.
    [[nodiscard]] Next read_line(std::string_view line);

    // Whether the head of the final reply has been read whole.
    bool final_head_done() const { return m_final_head_done; }

    // Whether the head read whole is a redirect's (a 3xx other than 304 that
    // has a Location); the first Location of the last head, trailing blanks
    // removed.
    bool redirected() const { return m_redirected; }
    std::string_view location() const { return m_location ? std::string_view(*m_location) : std::string_view {}; }

    // The last head read: status, reason phrase and header lines; no body.
    HttpResponse const& response() const { return m_response; }
    HttpResponse take_response() { return std::move(m_response); }

private:
    void start_head(std::string_view status_line);
    Next end_head();
    void add_header(std::string_view line);

    ReplyHeadOptions m_options;
    HttpResponse m_response;
    bool m_in_head = false;
    bool m_final_head_done = false;
    bool m_redirected = false;
    std::optional<std::string> m_location;
};

}
