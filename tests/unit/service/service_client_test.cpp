/*
 * Checks the service client's helpers that turn HTTP replies into user-facing text and build
 * outgoing requests. api_error_message picks a message out of a JSON reply body, or falls back to
 * a status-based sentence. reason_phrase supplies that sentence's status text. reply_text cleans
 * or empties a raw body before any parsing. form_urlencode encodes form fields.
 * new_service_request and set_origin_header shape each request to the configured service URL.
 */
#include "service/service_client.hpp"

#include "app/app.hpp"
#include "core/unicode.hpp"

#include <gtest/gtest.h>

using namespace oryn;

namespace {

// One table row: the reply status, the raw body as received, and the exact message expected back.
struct ErrorCase {
    std::uint16_t status;
    std::string body;
    std::string expected;
};

class ApiErrorMessage : public ::testing::TestWithParam<ErrorCase> { };

TEST_P(ApiErrorMessage, GivesTheBodysTextOrTheStatusText)
{
    auto const& c = GetParam();
    // Streaming the status and body labels which row failed, since the parameterised test names
    // only carry an index.
    EXPECT_EQ(api_error_message(c.status, c.body), c.expected) << c.status << " " << c.body;
}

// Rows show the rules. A string "error" is returned verbatim, even empty or padded. A present but
// non-string "error" forces the fallback without reading "message". "message" only counts when
// "error" is absent. The body must be exactly one JSON object, though surrounding whitespace is
// allowed. With duplicate keys the last one wins. Status 401 falls back to the session sentence,
// and every other status uses "Erreur du serveur (400 Bad Request)." with its reason text, or
// "<unknown status code>" for codes such as 306 or 599.
INSTANTIATE_TEST_SUITE_P(Table, ApiErrorMessage,
    ::testing::Values(ErrorCase { 403, R"({"error":"Compte suspendu"})", "Compte suspendu" },
        ErrorCase { 400, R"({"error":null,"message":"ignored"})", "Erreur du serveur (400 Bad Request)." },
        ErrorCase { 400, R"({"error":5,"message":"ignored"})", "Erreur du serveur (400 Bad Request)." },
        ErrorCase { 400, R"({"error":{"message":"x"}})", "Erreur du serveur (400 Bad Request)." },
        ErrorCase { 500, R"({"error":""})", "" }, ErrorCase { 500, R"({"error":"  padded  "})", "  padded  " },
        ErrorCase { 401, R"({"message":"Jeton révoqué"})", "Jeton révoqué" },
        ErrorCase { 401, "", "Session expirée, reconnecte-toi." },
        ErrorCase { 401, "<html>nope</html>", "Session expirée, reconnecte-toi." },
        ErrorCase { 401, R"({"error":false})", "Session expirée, reconnecte-toi." },
        ErrorCase { 502, "<html><body>Bad gateway</body></html>", "Erreur du serveur (502 Bad Gateway)." },
        ErrorCase { 599, "", "Erreur du serveur (599 <unknown status code>)." },
        ErrorCase { 999, "", "Erreur du serveur (999 <unknown status code>)." },
        ErrorCase { 404, R"(["error","message"])", "Erreur du serveur (404 Not Found)." },
        ErrorCase { 404, R"("error")", "Erreur du serveur (404 Not Found)." },
        ErrorCase { 404, "null", "Erreur du serveur (404 Not Found)." },
        ErrorCase { 404, R"({"message":42})", "Erreur du serveur (404 Not Found)." },
        ErrorCase { 422, " \r\n\t{\"message\":\"Champ manquant\"} \n", "Champ manquant" },
        ErrorCase { 422, R"({"message":"a"} x)", "Erreur du serveur (422 Unprocessable Entity)." },
        ErrorCase { 409, R"({"error":"first","error":"last"})", "last" },
        ErrorCase { 409, R"({"error":"kept","message":"unused"})", "kept" },
        ErrorCase { 301, "", "Erreur du serveur (301 Moved Permanently)." },
        ErrorCase { 304, "", "Erreur du serveur (304 Not Modified)." },
        ErrorCase { 306, "", "Erreur du serveur (306 <unknown status code>)." },
        ErrorCase { 100, "", "Erreur du serveur (100 Continue)." },
        ErrorCase { 418, "", "Erreur du serveur (418 I'm a teapot)." },
        ErrorCase { 429, "", "Erreur du serveur (429 Too Many Requests)." },
        ErrorCase { 451, "", "Erreur du serveur (451 Unavailable For Legal Reasons)." },
        ErrorCase { 508, "", "Erreur du serveur (508 Loop Detected)." },
        ErrorCase { 509, "", "Erreur du serveur (509 <unknown status code>)." },
        ErrorCase { 511, "", "Erreur du serveur (511 Network Authentication Required)." }));

TEST(ReasonPhrase, CoversEveryStandardCodeOutsideSuccess)
{
    // Codes already exercised through the error table above are left out here, so the two tests
    // together span the standard non-2xx codes.
    std::vector<std::pair<std::uint16_t, std::string_view>> table {
        { 101, "Switching Protocols" },
        { 102, "Processing" },
        { 103, "Early Hints" },
        { 300, "Multiple Choices" },
        { 302, "Found" },
        { 303, "See Other" },
        { 305, "Use Proxy" },
        { 307, "Temporary Redirect" },
        { 308, "Permanent Redirect" },
        { 402, "Payment Required" },
        { 405, "Method Not Allowed" },
        { 406, "Not Acceptable" },
        { 407, "Proxy Authentication Required" },
        { 408, "Request Timeout" },
        { 410, "Gone" },
        { 411, "Length Required" },
        { 412, "Precondition Failed" },
        { 413, "Payload Too Large" },
        { 414, "URI Too Long" },
        { 415, "Unsupported Media Type" },
        { 416, "Range Not Satisfiable" },
        { 417, "Expectation Failed" },
        { 421, "Misdirected Request" },
        { 423, "Locked" },
        { 424, "Failed Dependency" },
        { 425, "Too Early" },
        { 426, "Upgrade Required" },
        { 428, "Precondition Required" },
        { 431, "Request Header Fields Too Large" },
        { 501, "Not Implemented" },
        { 503, "Service Unavailable" },
        { 504, "Gateway Timeout" },
        { 505, "HTTP Version Not Supported" },
        { 506, "Variant Also Negotiates" },
        { 507, "Insufficient Storage" },
        { 510, "Not Extended" },
    };
    for (auto const& [code, phrase] : table)
        EXPECT_EQ(reason_phrase(code), phrase) << code;
    // Gaps inside the ranges and codes past 511 must give an empty phrase rather than a
    // neighbour's text.
    for (std::uint16_t code : { 199, 309, 419, 420, 427, 430, 450, 452, 512, 600 })
        EXPECT_EQ(reason_phrase(code), "") << code;
}

TEST(ReplyText, ReplacesInvalidUtf8BeforeAnyParsing)
{
    platform::HttpResponse response;
    response.status = 500;
    // The two bytes \xff and \xfe are not valid UTF-8 anywhere, so each one should be replaced
    // separately.
    response.body = "{\"error\":\"caf\xff\xfe\"}";
    std::string text = reply_text(response);
    // Each bad byte becomes U+FFFD, encoded as EF BF BD, giving two replacement characters.
    EXPECT_EQ(text, "{\"error\":\"caf\xEF\xBF\xBD\xEF\xBF\xBD\"}");
    // The JSON is still well formed after cleaning, so the extracted error keeps the replacement
    // characters.
    EXPECT_EQ(api_error_message(500, text), "caf\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ReplyText, IsEmptyWhenTheBodyCouldNotBeReadToItsEnd)
{
    platform::HttpResponse response;
    response.status = 200;
    response.body = "{\"partial\":";
    response.body_complete = false;
    // Status 200 does not matter; an incomplete body is discarded whole instead of being handed
    // over half-read.
    EXPECT_EQ(reply_text(response), "");
    // The empty text then takes the ordinary fallback path, here the 401 session sentence.
    EXPECT_EQ(api_error_message(401, reply_text(response)), "Session expirée, reconnecte-toi.");
}

TEST(FormUrlencode, KeepsTheUnreservedSetAndEscapesTheRest)
{
    EXPECT_EQ(form_urlencode(""), "");
    // Letters, digits and *-._ pass through unchanged, and that is the whole kept set.
    EXPECT_EQ(form_urlencode("AZaz09*-._"), "AZaz09*-._");
    // A space becomes "+", not "%20", as in form encoding.
    EXPECT_EQ(form_urlencode("a b&c"), "a+b%26c");
    // Encoding works per byte, so the two UTF-8 bytes of é give two escapes in uppercase hex.
    EXPECT_EQ(form_urlencode("é"), "%C3%A9");
    EXPECT_EQ(form_urlencode("~!'()+=/?#%"), "%7E%21%27%28%29%2B%3D%2F%3F%23%25");
    // The explicit length keeps the embedded NUL, which a C-string constructor would stop at.
    EXPECT_EQ(form_urlencode(std::string("\0\n", 2)), "%00%0A");
}

TEST(ServiceRequest, GoesToTheBaseUrlWithTheServiceSettings)
{
    App app;
    app.config.service_url = "https://svc.example";
    // The URL is service_url with the path appended directly.
    auto request = new_service_request(app, "POST", "/api/x");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://svc.example/api/x");
    EXPECT_EQ(request.timeout, std::chrono::seconds(120));
    EXPECT_EQ(request.trust, platform::Trust::BuiltIn);
    EXPECT_EQ(request.connect_timeout.count(), 0) << "only the total time-out applies";
    EXPECT_EQ(request.stall_timeout.count(), 0);
    EXPECT_TRUE(request.headers.empty());
    // The request starts with no headers; the Origin header is added only by this separate call
    // and equals the service URL.
    set_origin_header(app, request);
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string> { "Origin", "https://svc.example" }));
}

// Every reply is bounded; the dictations list, which may carry 200 long texts,
// gets the generous bound and every other call the small one.
TEST(ServiceRequest, BoundsEveryReplyBody)
{
    App app;
    app.config.service_url = "https://svc.example";
    struct Case {
        char const* path;
        std::size_t limit;
    };
    // The limit follows the path. A query string does not change it, but "/api/m/dictations-other"
    // gets the small limit, so a longer path is not treated as a prefix match.
    for (auto const& c : { Case { "/api/m/dictations?q=&limit=200", dictations_reply_limit },
             Case { "/api/m/dictations", dictations_reply_limit }, Case { "/api/m/dictate", other_reply_limit },
             Case { "/api/auth/sign-in/email", other_reply_limit }, Case { "/api/auth/sign-out", other_reply_limit },
             Case { "/api/m/dictations-other", other_reply_limit } })
        EXPECT_EQ(new_service_request(app, "GET", c.path).max_body, c.limit) << c.path;
    // 16u << 20 is 16 × 1,048,576 = 16,777,216 bytes, i.e. 16 MiB.
    EXPECT_EQ(dictations_reply_limit, 16u << 20);
    EXPECT_LT(other_reply_limit, dictations_reply_limit);
}

TEST(ReplyText, IsEmptyWhenTheBodyWasRefusedForItsSize)
{
    // A body refused for its size arrives empty and incomplete, and reply_text must not pass it on
    // as a genuine empty reply.
    platform::HttpResponse response { .status = 200, .body = "", .body_complete = false, .body_too_large = true };
    EXPECT_EQ(reply_text(response), "");
}

}
