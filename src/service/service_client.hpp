#pragma once

#include "platform/http.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oryn {

struct App;

// The https origin of the dictation service, a fresh copy at every call. Every
// request URL is this followed by a path, and it is the Origin header's value.
std::string service_base_url(App& app);

// The most reply-body bytes read for a service path: generous for the
// dictations list (200 records of long texts), far smaller for the other
// calls, whose replies are one short record. A longer body is not read further
// and counts as unreadable.
inline constexpr std::size_t dictations_reply_limit = std::size_t { 16 } << 20;
inline constexpr std::size_t other_reply_limit = std::size_t { 1 } << 20;
std::size_t reply_size_limit(std::string_view path);

// A request to base URL + path with the settings every service request shares
// (total time-out, built-in trust set, the path's reply-size bound). The
// transport adds Accept "*/*".
platform::HttpRequest new_service_request(App& app, std::string_view method, std::string_view path);

// Appends Origin = the service base URL (sign-in and sign-out only).
void set_origin_header(App& app, platform::HttpRequest& request);

// The reply body as UTF-8 text, each ill-formed sequence replaced by U+FFFD,
// whatever the Content-Type says; empty when the body was cut or too large.
std::string reply_text(platform::HttpResponse const& response);

using platform::is_success;

using platform::reason_phrase;

// The user's message for an unsuccessful reply: the body's "error" or "message"
// string when it has one, else the session-expired text for 401, else
// "Erreur du serveur (<status> <reason>).".
std::string api_error_message(std::uint16_t status, std::string_view body);

// application/x-www-form-urlencoded form of one name or value.
std::string form_urlencode(std::string_view text);

}
