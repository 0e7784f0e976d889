/*
 * Answers HTTP requests from two URL-keyed tables, the scripted failures first and then the canned
 * responses, so the same URL gives the same outcome every time. Every request is recorded before
 * any lookup.
 */
#pragma once

#include "platform/http.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace oryn::fakes {

// An HTTP transport that answers by URL from a table and records every request.
// An unknown URL fails like a refused connection.
class FakeHttpRoutes final : public platform::HttpTransport {
public:
    Result<platform::HttpResponse, platform::TransportError> send(platform::HttpRequest const& request) override
    {
        std::lock_guard guard(m_mutex);
        requests.push_back(request);
        // A URL listed in both tables fails, because failures are looked up first.
        if (auto failure = failures.find(request.url); failure != failures.end())
            return std::unexpected(failure->second);
        auto route = routes.find(request.url);
        if (route == routes.end())
            return std::unexpected(
                platform::TransportError { platform::TransportFailure::Connect, "Could not connect to server" });
        return route->second;
    }

    // Replaces any earlier response for the URL; reason stays empty unless given.
    void serve(std::string const& url, int status, std::string body, std::string reason = {})
    {
        routes[url] = platform::HttpResponse { .status = status, .reason = std::move(reason), .body = std::move(body) };
    }

    std::map<std::string, platform::HttpResponse> routes;
    std::map<std::string, platform::TransportError> failures;
    std::vector<platform::HttpRequest> requests;

private:
    std::mutex m_mutex;
};

}
