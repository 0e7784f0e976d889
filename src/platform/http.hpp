#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace oryn::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Which certificates a request trusts: the root set built into the program (the
// service client) or the system's trust store (the updater).
enum class Trust { BuiltIn, System };

// Where the redirects of a request may lead. Every hop is HTTPS either way.
enum class RedirectScope {
    // Only within the origin (scheme, host and port) of the request's URL. A
    // request that carries a body or a credential must keep to this, so that
    // no redirect hands them to another server.
    SameOrigin,
    // Any HTTPS origin: for requests that carry neither.
    AnyOrigin,
};

struct HttpRequest {
    std::string method = "GET";
    std::string url; // the full URL, query included
    HeaderList headers; // sent in this order
    std::string body; // raw bytes; empty for none
    std::chrono::milliseconds timeout { 120'000 }; // total, to the end of the body
    Trust trust = Trust::BuiltIn;
    RedirectScope redirects = RedirectScope::SameOrigin;
    // Stop once the final reply head has arrived, leaving the body unread
    // (the response then has body_complete false and an empty body).
    bool head_only = false;
    // The most body bytes the caller will take. A longer body, announced or
    // arriving, is not read further: the response then has body_complete false,
    // body_too_large true and an empty body. 0: no bound.
    std::size_t max_body = 0;
    // Time allowed to set up the connection (name resolution, TCP, TLS); 0:
    // only the total time-out applies.
    std::chrono::milliseconds connect_timeout { 0 };
    // A transfer fails once it has moved no byte for this long, waiting for the
    // reply head included (whole seconds); 0: no such bound.
    std::chrono::seconds stall_timeout { 0 };
};

struct HttpResponse {
    int status = 0;
    std::string reason; // the reason phrase as received
    HeaderList headers;
    std::string body; // raw bytes
    // False when the reply head arrived but reading the body failed (time-out,
    // connection cut); the body is then empty.
    bool body_complete = true;
    // The body was longer than the request's max_body and was not read further.
    bool body_too_large = false;
};

// How a request failed before a whole reply arrived.
// RedirectRefused: a redirect to a URL that is not HTTPS, or that leaves the
// origin of a request that keeps to it.
enum class TransportFailure { Connect, Tls, Timeout, TooManyRedirects, RedirectRefused, Body, Request, Other };

struct TransportError {
    TransportFailure kind = TransportFailure::Other;
    std::string detail; // the HTTP library's own description
};

// Whether two header names are the same: they compare without regard to ASCII
// case.
bool same_header_name(std::string_view a, std::string_view b);

// A reply in 200-299.
inline bool is_success(int status) { return status >= 200 && status <= 299; }

// The standard reason phrase of a status code, or empty for a code without one.
std::string_view reason_phrase(std::uint16_t status);

// One request over a fresh client; never retried.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual Result<HttpResponse, TransportError> send(HttpRequest const& request) = 0;
};

}
