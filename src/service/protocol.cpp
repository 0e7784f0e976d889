#include "service/protocol.hpp"

#include "app/app.hpp"
#include "core/base64url.hpp"
#include "core/json_record.hpp"
#include "core/json_writer.hpp"
#include "core/unicode.hpp"
#include "platform/http.hpp"
#include "service/service_client.hpp"
#include "service/session_token.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace oryn {

namespace {

constexpr std::string_view sign_in_path = "/api/auth/sign-in/email";
constexpr std::string_view sign_out_path = "/api/auth/sign-out";
constexpr std::string_view dictations_path = "/api/m/dictations";
constexpr std::string_view dictate_path = "/api/m/dictate";

std::string bearer(std::string_view token) { return "Bearer " + std::string(token); }

Result<platform::HttpResponse, platform::TransportError> send(App& app, platform::HttpRequest const& request)
{
    if (!app.platform.http)
        return std::unexpected(platform::TransportError { platform::TransportFailure::Other, "no HTTP transport" });
    return app.platform.http->send(request);
}

std::unexpected<Error> unreadable(std::string_view why)
{
    // Readers describe the fault for diagnostics; callers show their own text.
    return fail(std::string(why));
}

// The records' JSON forms, in the order of their field indices.
constexpr json::Fields<RemoteDictation, 6> remote_fields { {
    { "id", &RemoteDictation::id, true },
    { "mode", &RemoteDictation::mode, true },
    { "output", &RemoteDictation::output, true },
    { "title", &RemoteDictation::title, false },
    { "app", &RemoteDictation::app, false },
    { "createdAt", &RemoteDictation::createdAt, true },
} };
constexpr json::Fields<Dictation, 5> dictation_fields { {
    { "id", &Dictation::id, true },
    { "transcript", &Dictation::transcript, true },
    { "mode", &Dictation::mode, true },
    { "title", &Dictation::title, true },
    { "output", &Dictation::output, true },
} };

// A record from the service is an object of named fields; the serialised
// sequence form that the local files accept is no form of the service's
// replies. The list's records keep the last of a repeated key, as in a
// document held as a map; the upload's answer refuses any key given twice.
constexpr json::RecordRules remote_rules { json::RepeatedKeys::LastWins, json::ArrayForm::None };
constexpr json::RecordRules dictation_rules { json::RepeatedKeys::Refused, json::ArrayForm::None };

template <class Record, std::size_t N>
Result<Record> read_reply_record(json::Value const& value, json::Fields<Record, N> const& fields,
    json::RecordRules const& rules, std::string_view name)
{
    auto record = json::read_record(value, fields, rules);
    if (!record)
        return std::unexpected(json::describe(record.error(), name, json::FieldInMessage::Named));
    return std::move(*record);
}

}

namespace {

constexpr std::string_view dictation_header_name = "X-Dictation";

// {"app":...,"selection":...}, an absent text as null.
std::string dictation_json(std::optional<std::string_view> app_title, std::optional<std::string_view> selection)
{
    json::Writer writer;
    writer.begin_object();
    writer.key("app");
    app_title ? writer.string(*app_title) : writer.null();
    writer.key("selection");
    selection ? writer.string(*selection) : writer.null();
    writer.end_object();
    return writer.take();
}

// Whether the header line made of this JSON stays under the bound: the name,
// a colon and a blank, the unpadded base64url form, the line break.
bool fits_header_line(std::string const& json)
{
    std::size_t encoded = json.size() / 3 * 4 + (json.size() % 3 == 0 ? 0 : json.size() % 3 + 1);
    return dictation_header_name.size() + 2 + encoded + 2 < dictation_header_line_bound;
}

// The longest prefix of `text`, ending where a character ends, for which
// `fits` holds; `fits` holds for every prefix of one that it holds for, as
// every byte of the text adds at least one to the JSON.
template <class Fits> std::string_view longest_fitting_prefix(std::string_view text, Fits const& fits)
{
    // No prefix longer than the line itself can fit.
    std::size_t low = 0;
    std::size_t high = std::min(text.size(), dictation_header_line_bound);
    while (low < high) {
        std::size_t middle = low + (high - low + 1) / 2;
        if (fits(text.substr(0, middle)))
            low = middle;
        else
            high = middle - 1;
    }
    return text.substr(0, unicode::grapheme_prefix(text, low));
}

}

std::string dictation_header(std::optional<std::string> const& app_title, std::optional<std::string> const& selection)
{
    std::optional<std::string_view> app = app_title;
    std::optional<std::string_view> selected = selection;
    std::string whole = dictation_json(app, selected);
    if (fits_header_line(whole))
        return base64url_encode(whole);
    // Front servers refuse a header line over 8 KiB, and the recording would
    // be lost with it: the selection is cut to what the line can hold.
    if (selected && fits_header_line(dictation_json(app, ""))) {
        auto kept = longest_fitting_prefix(
            *selected, [&](std::string_view part) { return fits_header_line(dictation_json(app, part)); });
        return base64url_encode(dictation_json(app, kept));
    }
    // A title too long for the line on its own, which the foreground window
    // never gives: it is cut too, and the selection is left empty.
    std::optional<std::string_view> emptied = selected ? std::optional<std::string_view>("") : std::nullopt;
    auto kept = longest_fitting_prefix(
        *app, [&](std::string_view part) { return fits_header_line(dictation_json(part, emptied)); });
    return base64url_encode(dictation_json(kept, emptied));
}

std::string dictations_query(std::string_view q)
{
    return "?" + form_urlencode("q") + "=" + form_urlencode(q) + "&" + form_urlencode("limit") + "="
        + form_urlencode("200");
}

Result<std::string> read_sign_in_token(json::Value const& reply)
{
    if (!reply.is_object())
        return unreadable("the sign-in reply is not an object");
    auto const* token = reply.find_last("token");
    if (!token)
        return unreadable("missing field `token`");
    if (!token->is_string())
        return unreadable(fmt::format("invalid type: {}, expected a string for `token`", token->describe()));
    return token->text;
}

json::Value const* read_user_name(json::Value const& reply) { return json::pointer(reply, "/user/name"); }

Result<std::vector<RemoteDictation>> read_dictations_reply(std::string_view body)
{
    auto parsed = json::parse(body);
    if (!parsed)
        return unreadable(parsed.error().message);
    std::vector<RemoteDictation> list;
    if (!parsed->is_object())
        return list;
    auto const* dictations = parsed->find_last("dictations");
    if (!dictations)
        return list;
    if (!dictations->is_array())
        return unreadable(fmt::format("invalid type: {}, expected a sequence", dictations->describe()));
    list.reserve(dictations->items.size());
    for (auto const& item : dictations->items) {
        auto record = read_reply_record(item, remote_fields, remote_rules, "struct RemoteDictation");
        if (!record)
            return std::unexpected(record.error());
        list.push_back(std::move(*record));
    }
    return list;
}

Result<Dictation> read_dictation_reply(std::string_view body)
{
    auto parsed = json::parse(body);
    if (!parsed)
        return unreadable(parsed.error().message);
    return read_reply_record(*parsed, dictation_fields, dictation_rules, "struct Dictation");
}

Result<SignedIn> request_sign_in(App& app, std::string_view email, std::string_view password)
{
    auto request = new_service_request(app, "POST", sign_in_path);
    set_origin_header(app, request);
    request.headers.emplace_back("Content-Type", "application/json");
    json::Writer body;
    body.begin_object().key("email").string(email).key("password").string(password).end_object();
    request.body = body.take();

    auto response = send(app, request);
    if (!response)
        return fail(std::string(messages::unreachable_sign_in));
    std::string text = reply_text(*response);
    auto status = static_cast<std::uint16_t>(response->status);
    if (status == 401)
        return fail(std::string(messages::wrong_credentials));
    if (!is_success(status))
        return fail(api_error_message(status, text));

    auto parsed = json::parse(text);
    if (!parsed)
        return fail(std::string(messages::unreadable));
    auto token = read_sign_in_token(*parsed);
    if (!token)
        return fail(std::string(messages::unreadable));
    if (auto stored = store_token(app, *token); !stored)
        return std::unexpected(stored.error());
    auto const* name = read_user_name(*parsed);
    return SignedIn { std::string(email), name && name->is_string() ? name->text : std::string() };
}

void request_sign_out(App& app, std::string_view token)
{
    auto request = new_service_request(app, "POST", sign_out_path);
    set_origin_header(app, request);
    request.headers.emplace_back("Authorization", bearer(token));
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = "{}";
    // Only the reply head is awaited; its body is never read.
    request.head_only = true;
    // The outcome, whatever it is, changes nothing: the caller signs out anyway.
    (void)send(app, request);
}

Result<std::vector<RemoteDictation>> fetch_remote_history(App& app, std::string_view q)
{
    auto token = read_token(app);
    if (!token)
        return fail("no session token");
    return fetch_remote_history(app, *token, q);
}

Result<std::vector<RemoteDictation>> fetch_remote_history(App& app, std::string_view token, std::string_view q)
{
    auto request = new_service_request(app, "GET", std::string(dictations_path) + dictations_query(q));
    request.headers.emplace_back("Authorization", bearer(token));
    auto response = send(app, request);
    if (!response)
        return fail("transport failure: " + response.error().detail);
    std::string text = reply_text(*response);
    if (!is_success(response->status))
        return fail(fmt::format("status {}", response->status));
    return read_dictations_reply(text);
}

Result<Dictation> upload_dictation(App& app, std::string wav, std::string_view content_type,
    std::optional<std::string> const& app_title, std::optional<std::string> const& selection)
{
    auto token = read_token(app);
    if (!token)
        return fail(std::string(messages::sign_in_first));
    std::string context = dictation_header(app_title, selection);
    auto request = new_service_request(app, "POST", dictate_path);
    request.headers.emplace_back("Authorization", bearer(*token));
    request.headers.emplace_back("Content-Type", std::string(content_type));
    request.headers.emplace_back(std::string(dictation_header_name), std::move(context));
    request.body = std::move(wav);

    auto response = send(app, request);
    if (!response)
        return fail(std::string(messages::unreachable));
    std::string text = reply_text(*response);
    auto status = static_cast<std::uint16_t>(response->status);
    if (!is_success(status))
        return fail(api_error_message(status, text));
    auto dictation = read_dictation_reply(text);
    if (!dictation)
        return fail(std::string(messages::unreadable));
    return std::move(*dictation);
}

}
