/*
 * Builds the requests sent to the dictation service and interprets their replies. Each request
 * gets the configured base URL plus its path, a 120-second time-out, the built-in trust set and a
 * body cap chosen from the path without its query string. On the way back, reply_text turns a
 * fully read body into UTF-8 text, and api_error_message picks the message shown for a failed
 * status. form_urlencode encodes one form field at a time.
 */
#include "service/service_client.hpp"

#include "app/app.hpp"
#include "core/json_value.hpp"
#include "core/unicode.hpp"
#include "service/protocol.hpp"

#include <fmt/format.h>

namespace oryn {

namespace {

// Copied into every request by new_service_request, so no service call waits longer than this.
constexpr std::chrono::seconds service_timeout { 120 };

}

std::string service_base_url(App& app) { return app.config.service_url; }

std::size_t reply_size_limit(std::string_view path)
{
    // When there is no '?', find returns npos and substr keeps the whole path. So
    // "/api/m/dictations?q=a&limit=200" still compares as "/api/m/dictations" and gets the 16 MiB
    // bound.
    auto resource = path.substr(0, path.find('?'));
    return resource == "/api/m/dictations" ? dictations_reply_limit : other_reply_limit;
}

platform::HttpRequest new_service_request(App& app, std::string_view method, std::string_view path)
{
    platform::HttpRequest request;
    request.method = std::string(method);
    // The path is appended as is, so it must carry its own leading '/'.
    request.url = service_base_url(app) + std::string(path);
    request.timeout = service_timeout;
    request.trust = platform::Trust::BuiltIn;
    request.max_body = reply_size_limit(path);
    return request;
}

void set_origin_header(App& app, platform::HttpRequest& request)
{
    request.headers.emplace_back("Origin", service_base_url(app));
}

std::string reply_text(platform::HttpResponse const& response)
{
    // A body that could not be read to its end, or that was refused for its
    // size, counts as empty, never as an error.
    if (!response.body_complete)
        return {};
    return unicode::utf8_lossy(response.body);
}

std::string api_error_message(std::uint16_t status, std::string_view body)
{
    // Only a body that parses as a JSON object is searched; any other body falls through to the
    // status-based text.
    if (auto parsed = json::parse(body); parsed && parsed->is_object()) {
        // The body is held as a map would hold it: a repeated key keeps its last value.
        if (auto const* error = parsed->find_last("error")) {
            // A present but non-string "error" stops the search: "message" is then not consulted,
            // and the fallback below applies.
            if (error->is_string())
                return error->text;
        } else if (auto const* message = parsed->find_last("message"); message && message->is_string()) {
            return message->text;
        }
    }
    if (status == 401)
        return std::string(messages::session_expired);
    auto reason = reason_phrase(status);
    return fmt::format("Erreur du serveur ({} {}).", status, reason.empty() ? "<unknown status code>" : reason);
}

std::string form_urlencode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned so that bytes of 0x80 and above index hex correctly. For example, "é" (UTF-8
        // 0xC3 0xA9) becomes "%C3%A9", and "a b" becomes "a+b".
        auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '*' || c == '-'
            || c == '.' || c == '_') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

}
