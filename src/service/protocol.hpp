#pragma once

#include "core/json_value.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oryn {

struct App;

// What a successful sign-in gives back; the session token is already stored.
struct SignedIn {
    std::string email;
    std::string name; // empty when the reply names nobody
};

// One element of the service's dictations list.
struct RemoteDictation {
    std::int64_t id = 0;
    std::string mode;
    std::string output;
    std::optional<std::string> title;
    std::optional<std::string> app;
    std::string createdAt;

    friend bool operator==(RemoteDictation const&, RemoteDictation const&) = default;
};

// The service's answer to an uploaded recording.
struct Dictation {
    std::int64_t id = 0;
    std::string transcript;
    std::string mode;
    std::string title;
    std::string output;

    friend bool operator==(Dictation const&, Dictation const&) = default;
};

// The user texts of the service calls.
namespace messages {
inline constexpr std::string_view unreachable_sign_in = "Serveur injoignable. Vérifie ta connexion.";
inline constexpr std::string_view unreachable = "Serveur injoignable.";
inline constexpr std::string_view wrong_credentials = "E-mail ou mot de passe incorrect.";
inline constexpr std::string_view unreadable = "Réponse illisible du serveur.";
inline constexpr std::string_view sign_in_first = "Connecte-toi d'abord dans Oryn.";
inline constexpr std::string_view session_expired = "Session expirée, reconnecte-toi.";
}

// Signs in with an already trimmed e-mail; stores the new token. The error is
// the user's message.
Result<SignedIn> request_sign_in(App& app, std::string_view email, std::string_view password);

// Tells the service the session ends; waits for the reply head and ignores
// every outcome.
void request_sign_out(App& app, std::string_view token);

// The service's dictations matching `q` (at most 200). The error carries a
// diagnostic for logs only: callers keep their local list and show nothing.
// This form reads the stored token itself and fails without a request when
// there is none.
Result<std::vector<RemoteDictation>> fetch_remote_history(App& app, std::string_view q);
// The same with a token the caller has already read.
Result<std::vector<RemoteDictation>> fetch_remote_history(App& app, std::string_view token, std::string_view q);

// Uploads a recording with the front window's title and the selected text.
// The error is the user's message.
Result<Dictation> upload_dictation(App& app, std::string wav, std::string_view content_type,
    std::optional<std::string> const& app_title, std::optional<std::string> const& selection);

// The length that the whole X-Dictation header line ("X-Dictation: ", the
// value, CRLF) stays under: 8 KiB, the smallest bound on a header line among
// common front servers.
inline constexpr std::size_t dictation_header_line_bound = 8192;

// The X-Dictation header value: base64url of {"app":...,"selection":...}. A
// selection too long for the line is cut at the end of a character, to the
// most that the line can hold.
std::string dictation_header(std::optional<std::string> const& app_title, std::optional<std::string> const& selection);

// The dictations-list URL suffix: "?q=<q>&limit=200".
std::string dictations_query(std::string_view q);

// The strict readers of the replies; their errors are diagnostics, never shown.
Result<std::string> read_sign_in_token(json::Value const& reply);
json::Value const* read_user_name(json::Value const& reply);
Result<std::vector<RemoteDictation>> read_dictations_reply(std::string_view body);
Result<Dictation> read_dictation_reply(std::string_view body);

}
