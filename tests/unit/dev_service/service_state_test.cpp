// The development service's answers, asked in process: the built-in routes,
// the served files, the scripted replies and the request log that the
// integration and desktop tests rely on.
#include "service_state.hpp"

#include "core/base64url.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using devsvc::Headers;
using devsvc::Reply;
using devsvc::Request;
using devsvc::ServiceState;
using nlohmann::json;

namespace {

// Builds a Request as the server would hand it over. The path and query are split at the first ?,
// a loopback Host is added by default, and TLS details are filled in when tls is set.
Request request(std::string method, std::string target, std::string body = "", Headers headers = {}, bool tls = true)
{
    Request request;
    request.method = std::move(method);
    request.target = std::move(target);
    // With no ?, find returns npos, substr(0, npos) keeps the whole target as the path, and the
    // query is empty.
    auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    request.version = "HTTP/1.1";
    // Every client of the service names it by a loopback name, as a real one
    // does; a test that is about the Host header gives its own.
    bool has_host = false;
    // Only a header named exactly Host counts. Any other spelling keeps the default and is added
    // after it.
    for (auto const& header : headers)
        has_host = has_host || header.first == "Host";
    if (!has_host)
        request.headers.emplace_back("Host", "localhost:47443");
    // The default Host comes first, then the given headers in order, which is the order the
    // request log records.
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    request.body = std::move(body);
    request.tls = tls;
    // Only a TLS request gets ALPN and TLS version values.
    if (tls) {
        request.alpn = "http/1.1";
        request.alpn_offered = "http/1.1";
        request.tls_version = "TLSv1.3";
    }
    return request;
}

// Builds a bearer Authorization header. The route table shows that tokens without the service's
// dev prefix are refused.
Headers bearer(std::string token) { return { { "Authorization", "Bearer " + std::move(token) } }; }

// A control call over plain HTTP, as the test helpers make it.
Reply control(ServiceState& state, std::string method, std::string target, std::string body = "")
{
    // Control calls go over plain HTTP with the default loopback Host, and plain HTTP is answered
    // only under /_control/.
    return state.handle(request(std::move(method), std::move(target), std::move(body), {}, false));
}

void script(ServiceState& state, json const& replies)
{
    // ASSERT_EQ inside a helper returns only from the helper on failure, so the calling test
    // carries on after a failed script.
    ASSERT_EQ(control(state, "POST", "/_control/replies", replies.dump()).status, 200);
}

std::string html_page()
{
    // The page that / and /accueil serve to any method.
    return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Oryn</title></head>"
           "<body><h1>Oryn</h1><p>Service de dictée de développement.</p></body></html>\n";
}

Headers content_type(std::string type) { return { { "Content-Type", std::move(type) } }; }

// A 44-byte PCM header and the data bytes.
std::string wav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, std::string const& data)
{
    // u16 and u32 write little-endian, as the WAV header needs.
    auto u16 = [](unsigned value) {
        return std::string { static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff) };
    };
    auto u32 = [&](std::uint32_t value) { return u16(value & 0xffff) + u16(value >> 16); };
    auto size = static_cast<std::uint32_t>(data.size());
    // The RIFF size is the file length minus 8, that is 36 plus the data. The byte rate and block
    // align follow from the format. For 16000 Hz, one channel and 16 bits they are 32000 and 2, so
    // 32000 data bytes last one second.
    return "RIFF" + u32(36 + size) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(channels) + u32(rate)
        + u32(rate * channels * bits / 8) + u16(channels * bits / 8u) + u16(bits) + "data" + u32(size) + data;
}

// One row of the route table: the request to send and the exact reply expected.
struct RouteCase {
    std::string label;
    std::string method;
    std::string target;
    std::string body;
    Headers headers;
    int status;
    Headers reply_headers;
    std::string reply_body;
};

// gtest prints a parameter through PrintTo, so a failure shows the label instead of raw bytes.
void PrintTo(RouteCase const& value, std::ostream* out) { *out << value.label; }

}

class BuiltInRoutes : public ::testing::TestWithParam<RouteCase> { };

// Each route answers its own method and path exactly; any other request that
// no script or served file takes gets 404.
TEST_P(BuiltInRoutes, AnswerTheirRequestsOnly)
{
    // Each row gets a fresh state built from default options, so no row can affect another.
    auto const& c = GetParam();
    ServiceState state({});
    // The request goes over TLS with the default loopback Host, so the route answers as it would
    // to a real client.
    Reply reply = state.handle(request(c.method, c.target, c.body, c.headers));
    EXPECT_EQ(reply.status, c.status);
    // Built-in routes leave reason empty and ask for no delay.
    EXPECT_EQ(reply.reason, "");
    EXPECT_EQ(reply.headers, c.reply_headers);
    EXPECT_EQ(reply.body, c.reply_body);
    EXPECT_EQ(reply.delay_ms, 0);
}

// The rows check the exact method, path and letter case, while the query is ignored when matching.
// Sign-in and sign-out take only POST, the dictation list only GET, and the home pages any method.
// Redirect counts step down until the last hop drops the prefix. The final lambda uses each label
// to name the generated test.
INSTANTIATE_TEST_SUITE_P(Table, BuiltInRoutes,
    ::testing::Values(RouteCase { "sign_out", "POST", "/api/auth/sign-out", "{}", {}, 200,
                          content_type("application/json"), R"({"success":true})" },
        RouteCase { "sign_out_get", "GET", "/api/auth/sign-out", "", {}, 404, content_type("text/plain; charset=utf-8"),
            "Not Found\n" },
        RouteCase { "sign_in_get", "GET", "/api/auth/sign-in/email", "", {}, 404,
            content_type("text/plain; charset=utf-8"), "Not Found\n" },
        RouteCase { "sign_in_not_json", "POST", "/api/auth/sign-in/email", "{", {}, 400,
            content_type("application/json"), R"({"message":"Corps de requête invalide."})" },
        RouteCase { "sign_in_password_number", "POST", "/api/auth/sign-in/email",
            R"({"email":"demo@oryn.test","password":1})", {}, 400, content_type("application/json"),
            R"({"message":"Corps de requête invalide."})" },
        RouteCase { "sign_in_wrong_password", "POST", "/api/auth/sign-in/email",
            R"({"email":"demo@oryn.test","password":"nope"})", {}, 401, content_type("application/json"),
            R"({"message":"Invalid email or password"})" },
        RouteCase { "sign_in_with_query", "POST", "/api/auth/sign-in/email?x=1",
            R"({"email":"x@oryn.test","password":"oryn-demo"})", {}, 401, content_type("application/json"),
            R"({"message":"Invalid email or password"})" },
        RouteCase { "sign_in_other_case", "POST", "/api/auth/Sign-in/email", "", {}, 404,
            content_type("text/plain; charset=utf-8"), "Not Found\n" },
        RouteCase { "list_without_token", "GET", "/api/m/dictations", "", {}, 401,
            content_type("text/plain; charset=utf-8"), "" },
        RouteCase { "list_with_foreign_token", "GET", "/api/m/dictations", "", bearer("other"), 401,
            content_type("text/plain; charset=utf-8"), "" },
        RouteCase { "list_empty", "GET", "/api/m/dictations?q=&limit=200", "", bearer("oryn-dev-1"), 200,
            content_type("application/json"), R"({"dictations":[]})" },
        RouteCase { "list_post", "POST", "/api/m/dictations", "", bearer("oryn-dev-1"), 404,
            content_type("text/plain; charset=utf-8"), "Not Found\n" },
        RouteCase { "upload_without_token", "POST", "/api/m/dictate", "RIFF", {}, 401,
            content_type("text/plain; charset=utf-8"), "" },
        RouteCase { "upload_get", "GET", "/api/m/dictate", "", bearer("oryn-dev-1"), 404,
            content_type("text/plain; charset=utf-8"), "Not Found\n" },
        RouteCase { "home", "GET", "/accueil", "", {}, 200, content_type("text/html; charset=utf-8"), html_page() },
        RouteCase { "home_any_method", "DELETE", "/accueil?x", "", {}, 200, content_type("text/html; charset=utf-8"),
            html_page() },
        RouteCase { "root", "POST", "/", "", {}, 200, content_type("text/html; charset=utf-8"), html_page() },
        RouteCase {
            "home_below", "GET", "/accueil/", "", {}, 404, content_type("text/plain; charset=utf-8"), "Not Found\n" },
        RouteCase {
            "redirects", "GET", "/redirect/3/a/b?x=1", "", {}, 302, { { "Location", "/redirect/2/a/b?x=1" } }, "" },
        RouteCase { "last_redirect", "POST", "/redirect/1/accueil", "", {}, 302, { { "Location", "/accueil" } }, "" },
        RouteCase {
            "redirects_307", "GET", "/redirect-307/2/x", "", {}, 307, { { "Location", "/redirect-307/1/x" } }, "" },
        RouteCase { "last_redirect_307", "PUT", "/redirect-307/1/x/y", "", {}, 307, { { "Location", "/x/y" } }, "" },
        RouteCase { "redirect_without_count", "GET", "/redirect/", "", {}, 302, { { "Location", "/" } }, "" },
        RouteCase { "redirect_without_status", "GET", "/redirect-x", "", {}, 0, { { "Location", "/" } }, "" },
        RouteCase { "redirect_word", "GET", "/redirection", "", {}, 404, content_type("text/plain; charset=utf-8"),
            "Not Found\n" },
        RouteCase {
            "unknown", "GET", "/api/m/other", "", {}, 404, content_type("text/plain; charset=utf-8"), "Not Found\n" }),
    [](auto const& info) { return info.param.label; });

TEST(DevService, SignInGivesAPrefixedTokenAndTheDemoUser)
{
    ServiceState state({});
    // Extra fields and field order in the sign-in body do not matter.
    Reply reply = state.handle(
        request("POST", "/api/auth/sign-in/email", R"({"password":"oryn-demo","email":"demo@oryn.test","x":1})"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headers, content_type("application/json"));
    json body = json::parse(reply.body);
    std::string token = body["token"].get<std::string>();
    ASSERT_TRUE(token.starts_with("oryn-dev-"));
    // The token is the 9-character prefix followed by 48 lowercase hex digits, so the search for
    // other characters starts just after the prefix.
    EXPECT_EQ(token.size(), std::string("oryn-dev-").size() + 48);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef", 9), std::string::npos);
    // The token is random, so it is removed before the rest of the body is compared whole.
    body.erase("token");
    EXPECT_EQ(
        body, json::parse(R"({"redirect":false,"user":{"email":"demo@oryn.test","id":"demo","name":"Camille Démo"}})"));
    // The token opens the dictation calls.
    EXPECT_EQ(state.handle(request("GET", "/api/m/dictations", "", bearer(token))).status, 200);
}

// An upload answers with the demonstration text, a summary of the WAV and the
// decoded context, and adds a dictation that the list then gives newest first.
TEST(DevService, UploadsAreAnsweredAndListed)
{
    // The folder name carries the process id so that parallel processes do not share it, and it is
    // emptied before the state starts writing into it.
    auto folder = std::filesystem::temp_directory_path() / ("oryn-dev-service-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    // Recording is on and demo data is off, so the first upload becomes dictation 1 and its audio
    // is written to the folder.
    ServiceState state({ .demo = false, .log_file = std::nullopt, .record_dir = folder });
    // One second of silence: 16000 samples of 2 bytes each.
    std::string const audio = wav(16000, 1, 16, std::string(32000, '\0'));
    std::string const context = R"({"app":"Éditeur","selection":null})";
    // The X-Dictation header carries the context as base64url JSON, which the reply gives back
    // decoded.
    Reply first = state.handle(request("POST", "/api/m/dictate", audio,
        { { "Authorization", "Bearer oryn-dev-t" }, { "X-Dictation", oryn::base64url_encode(context) } }));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.delay_ms, 0);
    EXPECT_EQ(first.headers, content_type("application/json"));
    // seconds is dataBytes divided by the byte rate: 32000 / 32000 = 1.0.
    EXPECT_EQ(json::parse(first.body),
        json::parse(R"({"id":1,"transcript":"bonjour ceci est une dictée de démonstration","mode":"dictation",)"
                    R"("title":"Dictée","output":"Bonjour, ceci est une dictée de démonstration.",)"
                    R"("audio":{"sampleRate":16000,"channels":1,"bitsPerSample":16,"dataBytes":32000,"seconds":1.0},)"
                    R"("context":{"app":"Éditeur","selection":null}})"));
    {
        // The recorded file holds the upload byte for byte.
        std::ifstream file(folder / "dictation-1.wav", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), audio);
    }

    // Not a WAV, and a header that is not base64 JSON: both summaries are null.
    Reply second = state.handle(request("POST", "/api/m/dictate", "abc", { { "authorization", "Bearer oryn-dev-t" } }));
    ASSERT_EQ(second.status, 200);
    json second_body = json::parse(second.body);
    EXPECT_EQ(second_body["id"], 2);
    EXPECT_TRUE(second_body["audio"].is_null());
    EXPECT_TRUE(second_body["context"].is_null());

    // The search ignores case, so BONJOUR finds both dictations, newest first. The second one's
    // app is null because it had no context.
    Reply list = state.handle(request("GET", "/api/m/dictations?q=BONJOUR&limit=200", "", bearer("oryn-dev-t")));
    ASSERT_EQ(list.status, 200);
    json dictations = json::parse(list.body)["dictations"];
    ASSERT_EQ(dictations.size(), 2u);
    EXPECT_EQ(dictations[0]["id"], 2);
    EXPECT_TRUE(dictations[0]["app"].is_null());
    EXPECT_EQ(dictations[1]["id"], 1);
    EXPECT_EQ(dictations[1]["app"], "Éditeur");
    EXPECT_EQ(dictations[1]["title"], "Dictée");
    EXPECT_EQ(dictations[1]["mode"], "dictation");
    // createdAt is a UTC timestamp that ends in Z.
    EXPECT_TRUE(dictations[1]["createdAt"].get<std::string>().ends_with("Z"));

    // The bare prefix is also accepted as a token, and limit=1 keeps only the newest dictation.
    auto limited = json::parse(state.handle(request("GET", "/api/m/dictations?limit=1", "", bearer("oryn-dev-"))).body);
    ASSERT_EQ(limited["dictations"].size(), 1u);
    EXPECT_EQ(limited["dictations"][0]["id"], 2);
    auto none = json::parse(state.handle(request("GET", "/api/m/dictations?q=absent", "", bearer("oryn-dev-"))).body);
    EXPECT_EQ(none, json::parse(R"({"dictations":[]})"));
    // The control listing holds the same two dictations.
    EXPECT_EQ(json::parse(control(state, "GET", "/_control/dictations").body).size(), 2u);
    std::filesystem::remove_all(folder);
}

TEST(DevService, DemoStartsWithTwoDictationsAndSlowsTheUpload)
{
    // Demo mode is on here, with no log and no recording.
    ServiceState state({ .demo = true, .log_file = std::nullopt, .record_dir = std::nullopt });
    json list = json::parse(state.handle(request("GET", "/api/m/dictations", "", bearer("oryn-dev-d"))).body);
    ASSERT_EQ(list["dictations"].size(), 2u);
    // The list is newest first, so the later demo dictation, id 2, comes first.
    EXPECT_EQ(list["dictations"][0]["id"], 2);
    EXPECT_EQ(list["dictations"][0]["app"], "Courriel");
    EXPECT_EQ(list["dictations"][1]["createdAt"], "2026-12-14T09:12:00.000Z");
    // An empty body is accepted. In demo mode the reply asks for a 2500 ms delay, and the id
    // continues after the two demo entries.
    Reply upload = state.handle(request("POST", "/api/m/dictate", "", bearer("oryn-dev-d")));
    EXPECT_EQ(upload.status, 200);
    EXPECT_EQ(upload.delay_ms, 2500);
    EXPECT_EQ(json::parse(upload.body)["id"], 3);
}

// A served file answers every method at its path, before the built-in routes
// and the redirects; HEAD gets the head alone.
TEST(DevService, ServedFilesComeBeforeTheRoutes)
{
    ServiceState state({});
    // serve_file adds a file directly, while the control PUT below adds one with its path and type
    // URL-encoded in the query.
    state.serve_file("/api/auth/sign-out", "application/x-test", "bytes");
    ASSERT_EQ(control(state, "PUT", "/_control/files?path=%2Fredirect%2F2%2Fx&type=text%2Fplain", "moved").status, 200);
    // The query is ignored when matching a file, and any method gets the file.
    for (std::string method : { "GET", "POST", "DELETE" }) {
        Reply reply = state.handle(request(method, "/api/auth/sign-out?q=1"));
        EXPECT_EQ(reply.status, 200) << method;
        EXPECT_EQ(reply.headers, content_type("application/x-test")) << method;
        EXPECT_EQ(reply.body, "bytes") << method;
    }
    Reply head = state.handle(request("HEAD", "/api/auth/sign-out"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers, content_type("application/x-test"));
    EXPECT_EQ(head.body, "");
    // The file at /redirect/2/x wins over the redirect route for that path.
    Reply moved = state.handle(request("GET", "/redirect/2/x"));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, "moved");

    // Deleting the file brings the built-in sign-out route back.
    ASSERT_EQ(control(state, "DELETE", "/_control/files?path=/api/auth/sign-out").status, 200);
    EXPECT_EQ(state.handle(request("POST", "/api/auth/sign-out")).body, R"({"success":true})");
}

// A script is used once, by the first request whose path (query excluded) and
// method it matches, in the order queued; it comes before files and routes.
TEST(DevService, ScriptsAreUsedOnceInOrder)
{
    ServiceState state({});
    state.serve_file("/f", "text/plain", "file");
    // The first script has no method and matches any method, and the second has no path and
    // matches any GET. The body_base64 value gives the single byte asserted below.
    script(state, json::parse(R"([{"path":"/api/m/dictate","status":503,"body_base64":"/w=="},
                        {"method":"GET","status":201,"body":"any GET"},
                        {"path":"/f","method":"POST","json":{"a":[1,"é"]}},
                        {"path":"/api/m/dictate","reason":"Busy","status":429}])"));
    // The query is left out when matching, so this request takes the first script.
    Reply bad_gateway = state.handle(request("POST", "/api/m/dictate?x=1"));
    EXPECT_EQ(bad_gateway.status, 503);
    // A scripted reply has no default headers.
    EXPECT_EQ(bad_gateway.headers, Headers {});
    EXPECT_EQ(bad_gateway.body, "\xff");
    // The next match on this path and method skips the /f script and takes the fourth one.
    Reply busy = state.handle(request("POST", "/api/m/dictate"));
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.reason, "Busy");
    // Both dictate scripts are used up, so the built-in route answers, and without a token it
    // gives 401.
    EXPECT_EQ(state.handle(request("POST", "/api/m/dictate")).status, 401);
    // The script comes before the served file but only once, after which the file answers.
    Reply scripted_file = state.handle(request("POST", "/f"));
    EXPECT_EQ(scripted_file.status, 200);
    EXPECT_EQ(scripted_file.body, R"({"a":[1,"é"]})");
    EXPECT_EQ(state.handle(request("POST", "/f")).body, "file");
    Reply any_get = state.handle(request("GET", "/nowhere"));
    EXPECT_EQ(any_get.status, 201);
    EXPECT_EQ(any_get.body, "any GET");
    // Once the GET script is used, an unknown path falls back to 404, and the queue is left empty.
    EXPECT_EQ(state.handle(request("GET", "/nowhere")).status, 404);
    EXPECT_EQ(control(state, "GET", "/_control/replies").body, "[]");
}

// A reply held at a gate goes on only once the test opens it, so a test can
// keep an answer back for exactly as long as it needs.
TEST(DevService, AGateHoldsItsRepliesUntilATestOpensIt)
{
    ServiceState state({});
    // A single object is queued like a one-element list. The reply carries the gate names to wait
    // on before the head and before the body.
    script(state, json::parse(R"({"gate_before_head":"answer","gate_before_body":"body"})"));
    Reply held = state.handle(request("GET", "/x"));
    EXPECT_EQ(held.gate_before_head, "answer");
    EXPECT_EQ(held.gate_before_body, "body");

    // gates reads the waiting and open gate names through the control API.
    auto gates = [&] { return json::parse(control(state, "GET", "/_control/gates").body); };
    std::atomic<bool> passed { false };
    // wait_at_gate blocks, so it runs on its own thread while the test watches the gate list.
    std::thread waiter([&] {
        state.wait_at_gate("answer");
        passed = true;
    });
    // The waiter must be listed as waiting and must not have passed yet.
    ASSERT_TRUE(oryn::testing::eventually([&] { return gates()["waiting"] == json::array({ "answer" }); }));
    EXPECT_FALSE(passed.load());
    EXPECT_EQ(control(state, "POST", "/_control/gates", R"({"open":"answer"})").status, 200);
    waiter.join();
    EXPECT_TRUE(passed.load());
    // Opening moves the name from waiting to open.
    EXPECT_EQ(gates(), json::parse(R"({"waiting":[],"open":["answer"]})"));
    state.wait_at_gate("answer"); // an open gate stays open

    // Reset closes every gate, and an open call with no name is refused with 400.
    EXPECT_EQ(control(state, "POST", "/_control/reset").status, 200);
    EXPECT_EQ(gates()["open"], json::array());
    EXPECT_EQ(control(state, "POST", "/_control/gates", "{}").status, 400);
}

TEST(DevService, ScriptsSetEveryFieldOfTheReply)
{
    ServiceState state({});
    // The first script sets every field. It gives both body and json, and the string body wins.
    script(state, json::parse(R"([{"headers":[["X-B","2"],["X-A","1"]],"body":"text","json":{"no":1},"delay_ms":5,
                         "body_delay_ms":6,"chunk_size":7,"chunk_delay_ms":8,"cut":"mid_body",
                         "content_length":false,"fill_bytes":9,"fill_text":"ab"},
                        {"headers":{"X-B":"2","X-A":"1"},"body":5,"json":{"b":null},"cut":"before_head",
                         "fill_text":""},
                        {"cut":"after_head","body_base64":"YWI","body":"ignored"},
                        {"cut":"sideways","body_base64":"%%%"}])"));
    Reply full = state.handle(request("GET", "/x"));
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.reason, "");
    EXPECT_EQ(full.headers, (Headers { { "X-B", "2" }, { "X-A", "1" } }));
    EXPECT_EQ(full.body, "text");
    EXPECT_EQ(full.delay_ms, 5);
    EXPECT_EQ(full.body_delay_ms, 6);
    EXPECT_EQ(full.chunk_size, 7u);
    EXPECT_EQ(full.chunk_delay_ms, 8);
    EXPECT_EQ(full.cut, Reply::Cut::MidBody);
    EXPECT_FALSE(full.content_length);
    EXPECT_EQ(full.fill_bytes, 9u);
    EXPECT_EQ(full.fill_text, "ab");

    Reply from_object = state.handle(request("GET", "/x"));
    EXPECT_EQ(from_object.headers, (Headers { { "X-A", "1" }, { "X-B", "2" } })); // an object's keys are sorted
    // A body that is not a string is ignored, and json is used, written compact.
    EXPECT_EQ(from_object.body, R"({"b":null})");
    EXPECT_EQ(from_object.cut, Reply::Cut::BeforeHead);
    // content_length is on when the script leaves it out.
    EXPECT_TRUE(from_object.content_length);
    // An empty fill_text is replaced by a single space.
    EXPECT_EQ(from_object.fill_text, " ");

    Reply base64 = state.handle(request("GET", "/x"));
    // body_base64 wins over body and accepts unpadded text, so YWI gives ab.
    EXPECT_EQ(base64.body, "ab");
    EXPECT_EQ(base64.cut, Reply::Cut::AfterHead);

    // An unknown cut name gives Cut::None, and base64 that cannot be decoded gives an empty body.
    Reply undecodable = state.handle(request("GET", "/x"));
    EXPECT_EQ(undecodable.body, "");
    EXPECT_EQ(undecodable.cut, Reply::Cut::None);
}

// A script that cannot be read answers 500 once and is dropped; one whose
// path or method is not a string stops the request before any answer.
TEST(DevService, BadScriptsAreDroppedWithA500)
{
    ServiceState state({});
    // Each script fails to read in its own way: a status that is not a number, a header pair with
    // one element, a redirect count that is not a number, and a redirect status that is an array.
    script(state, json::parse(R"([{"path":"/a","status":"x"},{"path":"/a","delay_ms":1,"headers":[["X"]]},
                                 {"path":"/b","redirects":"two"},{"path":"/c","redirects":1,"redirect_status":[]}])"));
    // /a is listed twice because two scripts match it, and each of them answers 500 once and is
    // dropped.
    for (std::string target : { "/a", "/a", "/b", "/c" }) {
        Reply reply = state.handle(request("GET", target));
        EXPECT_EQ(reply.status, 500) << target;
        EXPECT_EQ(reply.headers, content_type("text/plain; charset=utf-8")) << target;
        // The body carries the JSON library's exception message and ends in a newline.
        EXPECT_TRUE(reply.body.starts_with("bad scripted reply: [json.exception.")) << reply.body;
        EXPECT_TRUE(reply.body.ends_with("\n")) << reply.body;
    }
    EXPECT_EQ(control(state, "GET", "/_control/replies").body, "[]");
    // With the bad scripts gone, /a falls through to the built-in 404.
    EXPECT_EQ(state.handle(request("GET", "/a")).status, 404);

    script(state, json::parse(R"([{"method":7}])"));
    EXPECT_ANY_THROW(state.handle(request("GET", "/a")));
}

// A scripted reply with redirects first answers hops that lead back to the
// same target, and stays queued, without them, for the request that arrives.
TEST(DevService, ScriptedRedirectsLeadBackToTheTarget)
{
    ServiceState state({});
    // The sign-in script asks for three 307 hops. The /p script asks for one hop with the default
    // status.
    script(state,
        json::parse(R"([{"path":"/api/auth/sign-in/email","redirects":3,"redirect_status":307,"json":{"token":"t"}},
                        {"path":"/p","redirects":1}])"));
    // The first hop points to the redirect-307 route with a count of 2 and the original path and
    // query. The script stays queued with its count at 0.
    Reply hop = state.handle(request("POST", "/api/auth/sign-in/email?a=b"));
    EXPECT_EQ(hop.status, 307);
    EXPECT_EQ(hop.headers, (Headers { { "Location", "/redirect-307/2/api/auth/sign-in/email?a=b" } }));
    EXPECT_EQ(hop.body, "");
    EXPECT_EQ(json::parse(control(state, "GET", "/_control/replies").body)[0],
        json::parse(R"({"path":"/api/auth/sign-in/email","redirects":0,"redirect_status":307,"json":{"token":"t"}})"));
    // The built-in redirect routes take the remaining hops and drop the prefix on the last one.
    EXPECT_EQ(state.handle(request("GET", "/redirect-307/2/api/auth/sign-in/email?a=b")).headers,
        (Headers { { "Location", "/redirect-307/1/api/auth/sign-in/email?a=b" } }));
    EXPECT_EQ(state.handle(request("GET", "/redirect-307/1/api/auth/sign-in/email?a=b")).headers,
        (Headers { { "Location", "/api/auth/sign-in/email?a=b" } }));
    // The request that arrives back at the target uses the script and gets its JSON.
    Reply arrived = state.handle(request("POST", "/api/auth/sign-in/email?a=b"));
    EXPECT_EQ(arrived.status, 200);
    EXPECT_EQ(arrived.body, R"({"token":"t"})");

    // With one hop the Location is the target itself.
    Reply single = state.handle(request("GET", "/p?q"));
    EXPECT_EQ(single.status, 302);
    EXPECT_EQ(single.headers, (Headers { { "Location", "/p?q" } }));
    EXPECT_EQ(state.handle(request("GET", "/p?q")).status, 200);
    // The second request uses the /p script, after which /p is unknown.
    EXPECT_EQ(state.handle(request("GET", "/p?q")).status, 404);
}

// Every service request over TLS is logged as received, whatever answers it;
// control requests and plain HTTP service requests are not.
TEST(DevService, RecordsEveryServiceRequest)
{
    // The file name carries the process id, and the file is removed first so that only this run's
    // lines are read.
    auto log_file = std::filesystem::temp_directory_path() / ("oryn-dev-service-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log_file);
    ServiceState state({ .demo = false, .log_file = log_file, .record_dir = std::nullopt });
    state.serve_file("/file", "text/plain", "x");
    script(state, json::parse(R"({"path":"/scripted"})"));
    // A service path over plain HTTP is refused with 400 and is not logged.
    Reply plain = state.handle(request("GET", "/accueil", "", {}, false));
    EXPECT_EQ(plain.status, 400);
    EXPECT_EQ(plain.body, "This port speaks HTTPS; only /_control/ answers plain HTTP.\n");
    // Five TLS requests, each answered a different way: a built-in route, a script, a served file
    // with HEAD, a redirect and a 404.
    std::vector<Request> sent {
        request("POST", "/api/m/dictate?a=%20b", std::string("\0\xff", 2),
            { { "authorization", "Bearer x" }, { "Content-Type", "audio/wav" } }),
        request("GET", "/scripted"),
        request("HEAD", "/file"),
        request("GET", "/redirect/2/x"),
        request("GET", "/unknown"),
    };
    for (auto const& each : sent)
        (void)state.handle(each);
    (void)control(state, "GET", "/_control/health");

    // The health call is a control request, so the log holds exactly the five requests sent.
    json log = json::parse(control(state, "GET", "/_control/requests").body);
    ASSERT_EQ(log.size(), sent.size());
    // Each entry gives the request as received: the body as base64 with its size, the headers in
    // order, and the TLS details.
    EXPECT_EQ(log[0],
        json::parse(R"({"method":"POST","target":"/api/m/dictate?a=%20b","path":"/api/m/dictate","query":"a=%20b",
                        "version":"HTTP/1.1","headers":[["Host","localhost:47443"],["authorization","Bearer x"],
                                   ["Content-Type","audio/wav"]],
                        "body_base64":"AP8=","body_size":2,"alpn":"http/1.1","alpn_offered":"http/1.1",
                        "tls_version":"TLSv1.3"})"));
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(log[i]["target"], sent[i].target);
    // The log file holds one JSON object per line, with the same entries in the same order.
    std::ifstream file(log_file);
    std::vector<json> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(json::parse(line));
    EXPECT_EQ(json(lines), log);
    std::filesystem::remove(log_file);
}

// A page whose DNS name rebinds to 127.0.0.1 reaches the service with its own
// name in Host: the control paths would give it the recorded passwords and
// let it queue answers, and the service paths the dictations. Only a loopback
// name, with or without a port, is answered, on every path; anything else is
// refused before it is recorded or changes anything.
TEST(DevService, AnswersOnlyRequestsAddressedToALoopbackName)
{
    // Loopback names pass with or without a port, localhost in any letter case, and IPv6 in
    // brackets.
    std::vector<std::string> const loopback { "localhost", "localhost:47443", "LocalHost:1", "127.0.0.1",
        "127.0.0.1:47443", "[::1]", "[::1]:47443" };
    // The refused names include look-alikes that begin with a loopback name or address, another
    // 127 address, IPv6 without brackets, an empty or malformed port, and a loopback name followed
    // by @ and another host.
    std::vector<std::string> const foreign { "rebind.example", "rebind.example:47443", "localhost.rebind.example",
        "127.0.0.1.nip.io", "127.0.0.2", "[::2]", "localhost:", "localhost:47443x", "localhost:47443:1", "[::1", "::1",
        "", "localhost@rebind.example" };
    for (bool tls : { false, true }) {
        for (auto const& host : loopback) {
            ServiceState state({});
            Reply health = state.handle(request("GET", "/_control/health", "", { { "Host", host } }, tls));
            EXPECT_EQ(health.status, 200) << host;
            // Plain HTTP answers only control paths, so only the TLS pass tries a service path.
            if (tls) {
                EXPECT_EQ(state.handle(request("GET", "/accueil", "", { { "Host", host } }, tls)).status, 200) << host;
            }
        }
        for (auto const& host : foreign) {
            ServiceState state({});
            // The served file lets the test see afterwards that the refused reset changed nothing.
            state.serve_file("/desktop/latest.json", "application/json", "{}");
            for (auto const& [method, target] : std::vector<std::pair<std::string, std::string>> {
                     { "GET", "/_control/requests" }, { "POST", "/_control/replies" }, { "POST", "/_control/reset" },
                     { "GET", "/api/m/dictations" }, { "GET", "/desktop/latest.json" }, { "GET", "/accueil" } }) {
                // Each of these paths, control or service, is refused in the same way.
                Reply refused = state.handle(request(method, target, "{}", { { "Host", host } }, tls));
                EXPECT_EQ(refused.status, 403) << host << " " << target;
                EXPECT_EQ(refused.body, "This service answers only to localhost, 127.0.0.1 and [::1].\n") << host;
            }
            // These checks use the default loopback Host: the refused POST queued no reply, no
            // request was recorded, and the served file is still in place.
            EXPECT_EQ(json::parse(control(state, "GET", "/_control/replies").body), json::array()) << host;
            EXPECT_EQ(json::parse(control(state, "GET", "/_control/requests").body), json::array()) << host;
            EXPECT_EQ(state.handle(request("GET", "/desktop/latest.json")).body, "{}") << host;
        }
    }
    // No Host at all, and two of them, are refused too.
    ServiceState state({});
    Request bare = request("GET", "/_control/health");
    // Clearing the headers also removes the default Host.
    bare.headers.clear();
    EXPECT_EQ(state.handle(bare).status, 403);
    Request doubled = request("GET", "/_control/health", "", { { "Host", "localhost" } });
    // Two Host headers are refused even when the first one is a loopback name.
    doubled.headers.emplace_back("Host", "rebind.example");
    EXPECT_EQ(state.handle(doubled).status, 403);
}
