#pragma once

#include "platform/http.hpp"

namespace oryn::platform {

// HttpTransport on libcurl: a fresh easy handle, and so a fresh connection, per
// request and per redirect; HTTPS and HTTP/1.1 only; at most 10 redirects,
// each to HTTPS and, unless the request allows any, within its origin; no
// User-Agent and no Accept-Encoding; Accept "*/*" unless the request sets it;
// the proxy environment variables honoured as libcurl does by default.
class CurlTransport final : public HttpTransport {
public:
    CurlTransport();
    Result<HttpResponse, TransportError> send(HttpRequest const& request) override;
};

}
