/*
 * Plays back HTTP outcomes queued by reply() and fail() in first-in, first-out order, one per
 * send() call, behind one mutex. Each request is recorded even when the queue is empty and the
 * call fails.
 */
#pragma once

#include "platform/http.hpp"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace oryn::fakes {

// An HTTP transport that plays queued outcomes in order and records every
// request it was given. With nothing queued it fails like a refused connection.
class FakeHttpTransport final : public platform::HttpTransport {
public:
    using Outcome = Result<platform::HttpResponse, platform::TransportError>;

    Outcome send(platform::HttpRequest const& request) override
    {
        std::lock_guard guard(m_mutex);
        m_requests.push_back(request);
        if (m_outcomes.empty())
            return std::unexpected(platform::TransportError { platform::TransportFailure::Connect, "refused" });
        // Each outcome is used once: it is moved out and removed from the front.
        Outcome outcome = std::move(m_outcomes.front());
        m_outcomes.pop_front();
        return outcome;
    }

    void reply(int status, std::string body, bool body_complete = true)
    {
        platform::HttpResponse response;
        response.status = status;
        // An incomplete reply carries no body: reply(200, "abc", false) queues status 200, an
        // empty body and body_complete false.
        response.body = body_complete ? std::move(body) : std::string();
        response.body_complete = body_complete;
        std::lock_guard guard(m_mutex);
        m_outcomes.push_back(std::move(response));
    }

    void fail(platform::TransportFailure kind)
    {
        std::lock_guard guard(m_mutex);
        // Queues a transport error of the given kind, played back in turn with the replies.
        m_outcomes.push_back(std::unexpected(platform::TransportError { kind, "scripted failure" }));
    }

    // Returns a copy taken under the lock, so callers can read it while sends continue.
    std::vector<platform::HttpRequest> requests()
    {
        std::lock_guard guard(m_mutex);
        return m_requests;
    }

private:
    std::mutex m_mutex;
    std::deque<Outcome> m_outcomes;
    std::vector<platform::HttpRequest> m_requests;
};

}
