// The service calls over the real HTTPS transport against the local dev
// service: what goes out on the wire, how each reply is read, and how the
// transport fails.
#include "app/app.hpp"
#include "fakes/fake_credential_store.hpp"
#include "platform/linux/curl_transport.hpp"
#include "platform/linux/trust_bundle.hpp"
#include "service/protocol.hpp"
#include "service/service_client.hpp"
#include "service/session_token.hpp"
#include "support/dev_service.hpp"
#include "support/file_contents.hpp"
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

using namespace oryn;
using oryn::testing::CleartextListener;
using oryn::testing::DevService;
using oryn::testing::LoopbackListener;
using oryn::testing::RecordedRequest;
using Json = nlohmann::json;

namespace {

std::string const certs = ORYN_DEV_SERVICE_CERTS;

DevService::Options service_options(std::string cert = {})
{
    DevService::Options options { .executable = ORYN_DEV_SERVICE_EXE };
    if (!cert.empty()) {
        options.cert = certs + "/" + cert + ".pem";
        options.key = certs + "/" + cert + ".key";
    }
    return options;
}

// Header names as sent, without the two the HTTP layer adds itself.
std::vector<std::string> program_header_names(RecordedRequest const& request)
{
    std::vector<std::string> names;
    for (auto const& [name, value] : request.headers)
        if (name != "Host" && name != "Content-Length")
            names.push_back(name);
    return names;
}

struct Service : ::testing::Test {
    DevService service { service_options() };
    platform::CurlTransport transport;
    fakes::FakeCredentialStore store;
    App app;

    Service()
    {
        app.config.service_url = service.url();
        app.config.app_id = "app.oryn.integration";
        app.platform.http = &transport;
        app.platform.credentials = &store;
    }

    void sign_in_with(std::string const& token) { store.put(app.config.app_id, "session", encode_token(token)); }
    void script(Json reply) { service.script(reply); }
    RecordedRequest only_request()
    {
        auto requests = service.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest {} : requests.front();
    }
};

// ---- what goes out ----

TEST_F(Service, SignInRequestOnTheWire)
{
    auto result = request_sign_in(app, "demo@oryn.test", "oryn-demo");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->name, "Camille Démo");
    auto request = only_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/auth/sign-in/email");
    EXPECT_EQ(program_header_names(request), (std::vector<std::string> { "Origin", "Content-Type", "Accept" }));
    EXPECT_EQ(request.header("Origin"), service.url());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Host"), "localhost:" + std::to_string(service.port()));
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.body, R"({"email":"demo@oryn.test","password":"oryn-demo"})");
    auto token = read_token(app);
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->starts_with("oryn-dev-"));
}

TEST_F(Service, SignOutRequestOnTheWire)
{
    request_sign_out(app, "oryn-dev-abc");
    auto request = only_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/auth/sign-out");
    EXPECT_EQ(program_header_names(request),
        (std::vector<std::string> { "Origin", "Authorization", "Content-Type", "Accept" }));
    EXPECT_EQ(request.header("Authorization"), "Bearer oryn-dev-abc");
    EXPECT_EQ(request.header("Content-Length"), "2");
    EXPECT_EQ(request.body, "{}");
}

TEST_F(Service, DictationsRequestOnTheWire)
{
    sign_in_with("oryn-dev-list");
    auto list = fetch_remote_history(app, "ça & là");
    ASSERT_TRUE(list) << list.error().message;
    auto request = only_request();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/m/dictations?q=%C3%A7a+%26+l%C3%A0&limit=200");
    EXPECT_EQ(program_header_names(request), (std::vector<std::string> { "Authorization", "Accept" }));
    EXPECT_EQ(request.header("Authorization"), "Bearer oryn-dev-list");
    EXPECT_EQ(request.body, "");
}

TEST_F(Service, UploadRequestOnTheWireAndTheDictationListAfterIt)
{
    sign_in_with("oryn-dev-up");
    std::string wav("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data\0\0\0\0", 44);
    auto dictation = upload_dictation(app, wav, "audio/wav", "Éditeur", "texte choisi");
    ASSERT_TRUE(dictation) << dictation.error().message;
    EXPECT_EQ(dictation->output, "Bonjour, ceci est une dictée de démonstration.");
    EXPECT_EQ(dictation->mode, "dictation");
    auto request = only_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/m/dictate");
    EXPECT_EQ(program_header_names(request),
        (std::vector<std::string> { "Authorization", "Content-Type", "X-Dictation", "Accept" }));
    EXPECT_EQ(request.header("Content-Type"), "audio/wav");
    EXPECT_EQ(base64url_decode(*request.header("X-Dictation")).value_or(""),
        R"({"app":"Éditeur","selection":"texte choisi"})");
    EXPECT_EQ(request.body, wav);

    auto list = fetch_remote_history(app, "");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, dictation->id);
    EXPECT_EQ((*list)[0].app, "Éditeur");
}

TEST_F(Service, NeverSendsUserAgentEncodingOrExpectAndSpeaksHttp11)
{
    sign_in_with("oryn-dev-x");
    // A large body is where libcurl would otherwise ask for 100-continue.
    (void)upload_dictation(app, std::string(3 << 20, '\x7f'), "audio/wav", std::nullopt, std::nullopt);
    (void)request_sign_in(app, "demo@oryn.test", "oryn-demo");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (auto const& request : requests) {
        EXPECT_FALSE(request.header("User-Agent"));
        EXPECT_FALSE(request.header("Accept-Encoding"));
        EXPECT_FALSE(request.header("Expect"));
        EXPECT_FALSE(request.header("Cookie"));
    }
    EXPECT_EQ(requests[0].body.size(), std::size_t(3 << 20));
    auto log = Json::parse(service.control("GET", "/_control/requests", ""));
    for (auto const& entry : log) {
        EXPECT_EQ(entry["version"], "HTTP/1.1");
        EXPECT_EQ(entry["alpn"], "http/1.1");
        EXPECT_EQ(entry["alpn_offered"], "http/1.1");
        EXPECT_TRUE(entry["tls_version"] == "TLSv1.3" || entry["tls_version"] == "TLSv1.2") << entry["tls_version"];
    }
}

TEST_F(Service, AnAcceptSetByTheRequestReplacesTheDefault)
{
    platform::HttpRequest request;
    request.url = service.url() + "/accueil";
    request.headers = { { "Accept", "text/html" }, { "X-Empty", "" } };
    auto response = transport.send(request);
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 200);
    auto recorded = only_request();
    EXPECT_EQ(program_header_names(recorded), (std::vector<std::string> { "Accept", "X-Empty" }));
    EXPECT_EQ(recorded.header("Accept"), "text/html");
    EXPECT_EQ(recorded.header("X-Empty"), "");
}

// ---- outcomes over the wire ----

TEST_F(Service, SignInOutcomes)
{
    struct Case {
        Json reply;
        std::string message;
    };
    std::vector<Case> cases {
        { { { "status", 401 }, { "json", { { "error", "x" } } } }, "E-mail ou mot de passe incorrect." },
        { { { "status", 403 }, { "json", { { "error", "Compte bloqué" } } } }, "Compte bloqué" },
        { { { "status", 502 }, { "body", "<html>gateway</html>" } }, "Erreur du serveur (502 Bad Gateway)." },
        { { { "status", 200 }, { "json", { { "token", 5 } } } }, "Réponse illisible du serveur." },
        { { { "status", 200 }, { "body", "{\"token\":\"t\"} trailing" } }, "Réponse illisible du serveur." },
        { { { "status", 200 }, { "body", "{\"token\":\"t\"}" }, { "cut", "after_head" } },
            "Réponse illisible du serveur." },
        { { { "status", 200 }, { "body", "{\"token\":\"tttttttt\"}" }, { "cut", "mid_body" } },
            "Réponse illisible du serveur." },
        { { { "cut", "before_head" } }, "Serveur injoignable. Vérifie ta connexion." },
    };
    for (auto const& c : cases) {
        script(c.reply);
        auto result = request_sign_in(app, "a@b.c", "pw");
        ASSERT_FALSE(result) << c.reply.dump();
        EXPECT_EQ(result.error().message, c.message) << c.reply.dump();
    }
    EXPECT_EQ(read_token(app), std::nullopt);
}

TEST_F(Service, InvalidUtf8InAnErrorBodyIsReplacedBeforeReading)
{
    sign_in_with("oryn-dev-t");
    // {"error":"d\xE9j\xE0 vu"} in Latin-1 bytes.
    script({ { "status", 409 }, { "body_base64", "eyJlcnJvciI6ImTpauAgdnUifQ==" } });
    auto result = upload_dictation(app, "w", "audio/wav", std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "d\uFFFDj\uFFFD vu");
}

TEST_F(Service, UploadOutcomes)
{
    sign_in_with("oryn-dev-t");
    struct Case {
        Json reply;
        std::string message;
    };
    std::vector<Case> cases {
        { { { "status", 401 } }, "Session expirée, reconnecte-toi." },
        { { { "status", 401 }, { "json", { { "message", "Jeton révoqué" } } } }, "Jeton révoqué" },
        { { { "status", 401 }, { "body", "{\"message\":\"lost\"}" }, { "cut", "after_head" } },
            "Session expirée, reconnecte-toi." },
        { { { "status", 500 }, { "json", { { "error", nullptr }, { "message", "m" } } } },
            "Erreur du serveur (500 Internal Server Error)." },
        { { { "status", 599 } }, "Erreur du serveur (599 <unknown status code>)." },
        { { { "status", 200 },
              { "json",
                  { { "id", 1 }, { "transcript", "t" }, { "mode", "m" }, { "title", nullptr }, { "output", "o" } } } },
            "Réponse illisible du serveur." },
        { { { "status", 200 },
              { "body", "{\"id\":1,\"id\":1,\"transcript\":\"t\",\"mode\":\"m\",\"title\":\"T\",\"output\":\"o\"}" } },
            "Réponse illisible du serveur." },
        { { { "cut", "before_head" } }, "Serveur injoignable." },
    };
    for (auto const& c : cases) {
        script(c.reply);
        auto result = upload_dictation(app, "w", "audio/wav", std::nullopt, std::nullopt);
        ASSERT_FALSE(result) << c.reply.dump();
        EXPECT_EQ(result.error().message, c.message) << c.reply.dump();
    }
    EXPECT_EQ(read_token(app), "oryn-dev-t");
}

TEST_F(Service, DictationsOutcomes)
{
    sign_in_with("oryn-dev-t");
    std::vector<Json> failing {
        { { "status", 401 }, { "json", { { "dictations", Json::array() } } } },
        { { "status", 500 } },
        { { "status", 200 }, { "json", { { "dictations", nullptr } } } },
        { { "status", 200 },
            { "json",
                { { "dictations",
                    { { { "id", 7.5 }, { "mode", "m" }, { "output", "o" }, { "createdAt", "c" } } } } } } },
        { { "status", 200 }, { "body", "{\"dictations\":[]}" }, { "cut", "mid_body" } },
        { { "cut", "before_head" } },
    };
    for (auto const& reply : failing) {
        script(reply);
        EXPECT_FALSE(fetch_remote_history(app, "")) << reply.dump();
    }
    script({ { "status", 200 }, { "json", Json::array() } });
    auto empty = fetch_remote_history(app, "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    script({ { "status", 200 },
        { "json",
            { { "dictations",
                { { { "id", 2 }, { "mode", "m" }, { "output", "o" }, { "app", nullptr },
                    { "createdAt", "c" } } } } } } });
    auto one = fetch_remote_history(app, "");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (std::vector<RemoteDictation> { { 2, "m", "o", std::nullopt, std::nullopt, "c" } }));
}

// ---- transport failures ----

TEST(Transport, NothingListening)
{
    fakes::FakeCredentialStore store;
    platform::CurlTransport transport;
    App app;
    app.config.service_url = "https://localhost:" + std::to_string(oryn::testing::closed_port());
    app.config.app_id = "app.oryn.integration";
    app.platform.http = &transport;
    app.platform.credentials = &store;
    auto result = request_sign_in(app, "a@b.c", "pw");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Serveur injoignable. Vérifie ta connexion.");
    store.put(app.config.app_id, "session", encode_token("t"));
    auto upload = upload_dictation(app, "w", "audio/wav", std::nullopt, std::nullopt);
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error().message, "Serveur injoignable.");
    EXPECT_FALSE(fetch_remote_history(app, ""));
    request_sign_out(app, "t");
    auto raw = transport.send({ .url = app.config.service_url + "/accueil" });
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().kind, platform::TransportFailure::Connect);
}

class Certificates : public ::testing::TestWithParam<std::string> { };

TEST_P(Certificates, AreRefusedWhenNotIssuedForThisHostByATrustedRoot)
{
    DevService service(service_options(GetParam()));
    platform::CurlTransport transport;
    fakes::FakeCredentialStore store;
    App app;
    app.config.service_url = service.url();
    app.config.app_id = "app.oryn.integration";
    app.platform.http = &transport;
    app.platform.credentials = &store;
    auto result = request_sign_in(app, "demo@oryn.test", "oryn-demo");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Serveur injoignable. Vérifie ta connexion.");
    auto raw = transport.send({ .url = service.url() + "/accueil" });
    ASSERT_FALSE(raw);
    EXPECT_EQ(raw.error().kind, platform::TransportFailure::Tls) << raw.error().detail;
    EXPECT_TRUE(service.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Bad, Certificates, ::testing::Values("untrusted", "otherhost"));

// The service client's set is its own (see TrustSet below); the updater's is
// the system store. This build's extra CA, the dev service's, is added to
// both, and nothing else is: a certificate from another CA fails under either.
TEST_F(Service, BothTrustSetsHoldTheExtraCaOfThisBuild)
{
    for (auto trust : { platform::Trust::BuiltIn, platform::Trust::System }) {
        auto response = transport.send({ .url = service.url() + "/accueil", .trust = trust });
        ASSERT_TRUE(response) << response.error().detail;
        EXPECT_EQ(response->status, 200);
    }
    DevService untrusted { service_options("untrusted") };
    for (auto trust : { platform::Trust::BuiltIn, platform::Trust::System }) {
        auto response = transport.send({ .url = untrusted.url() + "/accueil", .trust = trust });
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, platform::TransportFailure::Tls);
    }
    EXPECT_TRUE(untrusted.requests().empty());
}

// Connections made one after another and at once all verify against the one
// shared store, which no handshake changes.
TEST_F(Service, ManyConnectionsShareTheParsedTrustSet)
{
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto response = transport.send({ .url = service.url() + "/accueil" });
                if (!response || response->status != 200)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(service.requests().size(), 20u);
    DevService other_host { service_options("otherhost") };
    auto refused = transport.send({ .url = other_host.url() + "/accueil" });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, platform::TransportFailure::Tls);
}

// The base64 bodies of the PEM certificates in a text, white space removed.
std::vector<std::string> pem_certificates(std::string const& text)
{
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    std::vector<std::string> found;
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
        std::size_t stop = text.find(end, at);
        if (stop == std::string::npos)
            break;
        std::string body;
        for (char c : std::string_view(text).substr(at + begin.size(), stop - at - begin.size()))
            if (!std::isspace(static_cast<unsigned char>(c)))
                body += c;
        found.push_back(body);
        at = stop;
    }
    return found;
}

TEST(TrustSet, HoldsOnlyPublicRootsAndTheDevelopmentCa)
{
    std::set<std::string> allowed;
    for (auto const& entry : std::filesystem::directory_iterator("/usr/share/ca-certificates/mozilla"))
        for (auto& body : pem_certificates(oryn::testing::read_file(entry.path())))
            allowed.insert(body);
    for (auto& body : pem_certificates(oryn::testing::read_file(certs + "/ca.pem")))
        allowed.insert(body);
    auto built_in = pem_certificates(std::string(platform::built_in_trust_bundle()));
    EXPECT_GT(built_in.size(), 100u);
    for (auto const& body : built_in)
        EXPECT_TRUE(allowed.contains(body)) << "a root outside the public set: " << body.substr(0, 64);
}

TEST_F(Service, TenRedirectsAreFollowedAndAnEleventhFails)
{
    auto ten = transport.send({ .url = service.url() + "/redirect/10/accueil" });
    ASSERT_TRUE(ten) << ten.error().detail;
    EXPECT_EQ(ten->status, 200);
    EXPECT_NE(ten->body.find("Oryn"), std::string::npos);
    auto eleven = transport.send({ .url = service.url() + "/redirect/11/accueil" });
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().kind, platform::TransportFailure::TooManyRedirects);

    script({ { "path", "/api/auth/sign-in/email" }, { "redirects", 11 }, { "redirect_status", 307 } });
    auto result = request_sign_in(app, "demo@oryn.test", "oryn-demo");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Serveur injoignable. Vérifie ta connexion.");
}

TEST_F(Service, RedirectedSignInKeepsItsBodyThroughTemporaryRedirects)
{
    service.control("POST", "/_control/replies",
        Json({ { "path", "/api/auth/sign-in/email" }, { "redirects", 3 }, { "redirect_status", 307 },
                 { "json", { { "token", "via-redirects" } } } })
            .dump());
    auto result = request_sign_in(app, "a@b.c", "pw");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read_token(app), "via-redirects");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests.back().body, R"({"email":"a@b.c","password":"pw"})");
}

TEST_F(Service, ServiceRequestsNeverFollowARedirectOutOfTls)
{
    CleartextListener listener;
    for (auto path : { "/api/auth/sign-in/email", "/api/m/dictate" })
        script({ { "path", path }, { "status", 307 },
            { "headers", Json::array({ Json::array({ "Location", listener.url("/leak") }) }) } });
    auto result = request_sign_in(app, "demo@oryn.test", "secret-password");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Serveur injoignable. Vérifie ta connexion.");
    sign_in_with("oryn-dev-abc");
    auto upload = upload_dictation(app, "RIFF-audio", "audio/wav", std::nullopt, std::nullopt);
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error().message, "Serveur injoignable.");
    EXPECT_EQ(listener.received(), "");
}

// The service holds its head back until the transport has given up, so the
// time-out is the only way the call can end.
TEST_F(Service, TimeOutBeforeTheHeadIsATransportFailure)
{
    script({ { "gate_before_head", "head" } });
    auto response = transport.send({ .url = service.url() + "/x", .timeout = std::chrono::milliseconds(400) });
    service.open_gate("head");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, platform::TransportFailure::Timeout);
}

// The head comes at once and the body only once the transport has given up:
// the time-out is a generous bound for the handshake and the head, and the
// call can only end inside the body.
TEST_F(Service, TimeOutDuringTheBodyKeepsTheStatusAndEmptiesTheBody)
{
    script({ { "status", 403 }, { "json", { { "error", "never read whole" } } }, { "gate_before_body", "body" } });
    auto response = transport.send({ .url = service.url() + "/x", .timeout = std::chrono::milliseconds(5000) });
    service.open_gate("body");
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 403);
    EXPECT_FALSE(response->body_complete);
    EXPECT_EQ(response->body, "");
    EXPECT_EQ(api_error_message(403, reply_text(*response)), "Erreur du serveur (403 Forbidden).");
}

TEST_F(Service, ASlowBodyWithinTheTimeOutIsReadWhole)
{
    script({ { "status", 200 }, { "body", "0123456789" }, { "chunk_size", 2 }, { "chunk_delay_ms", 50 },
        { "content_length", false } });
    auto response = transport.send({ .url = service.url() + "/x", .timeout = std::chrono::milliseconds(5000) });
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_TRUE(response->body_complete);
    EXPECT_EQ(response->body, "0123456789");
}

TEST_F(Service, AHeadOnlyRequestReturnsWithoutReadingTheBody)
{
    // The body would take about 20 s to arrive; reading it would fill it in.
    script({ { "status", 200 }, { "body", "0123456789" }, { "chunk_size", 1 }, { "chunk_delay_ms", 2000 } });
    auto response = transport.send({ .url = service.url() + "/x", .head_only = true });
    ASSERT_TRUE(response) << response.error().detail;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "");
    EXPECT_FALSE(response->body_complete);
}

// A body longer than the request's bound is not read further, whether its
// length is announced or not. The fill is a terabyte: the call can only end
// because reading stopped.
TEST_F(Service, ABodyOverTheBoundIsNotReadFurther)
{
    constexpr std::size_t bound = 1 << 20;
    for (bool announced : { true, false }) {
        script({ { "status", 200 }, { "body", "{}" }, { "fill_bytes", std::size_t { 1 } << 40 },
            { "content_length", announced } });
        auto response = transport.send({ .url = service.url() + "/x", .max_body = bound });
        ASSERT_TRUE(response) << response.error().detail;
        EXPECT_EQ(response->status, 200);
        EXPECT_FALSE(response->body_complete) << announced;
        EXPECT_TRUE(response->body_too_large) << announced;
        EXPECT_EQ(response->body, "");
    }
    // Exactly the bound is still read whole.
    script({ { "status", 200 }, { "body", "{}" }, { "fill_bytes", bound - 2 }, { "content_length", false } });
    auto whole = transport.send({ .url = service.url() + "/x", .max_body = bound });
    ASSERT_TRUE(whole) << whole.error().detail;
    EXPECT_TRUE(whole->body_complete);
    EXPECT_FALSE(whole->body_too_large);
    EXPECT_EQ(whole->body.size(), bound);
}

// Each call's bound, against replies that would be valid but for their size
// (JSON allows any amount of trailing blanks): over it, a successful reply is
// unreadable and an error reply loses its body; at it, the reply is read.
TEST_F(Service, OversizedRepliesCountAsUnreadable)
{
    sign_in_with("oryn-dev-t");
    auto padded = [](std::string body, std::size_t total, bool announced) {
        auto fill = total - body.size();
        return Json { { "status", 200 }, { "body", std::move(body) }, { "fill_bytes", fill },
            { "content_length", announced } };
    };
    std::string const dictation = R"({"id":1,"transcript":"t","mode":"m","title":"T","output":"o"})";
    std::string const dictations = R"({"dictations":[{"id":2,"mode":"m","output":"o","createdAt":"c"}]})";
    for (bool announced : { true, false }) {
        script(padded(dictation, other_reply_limit + 1, announced));
        auto upload = upload_dictation(app, "w", "audio/wav", std::nullopt, std::nullopt);
        ASSERT_FALSE(upload) << announced;
        EXPECT_EQ(upload.error().message, "Réponse illisible du serveur.");

        script(padded(dictations, dictations_reply_limit + 1, announced));
        EXPECT_FALSE(fetch_remote_history(app, "")) << announced;

        script(padded(R"({"token":"oryn-dev-new"})", other_reply_limit + 1, announced));
        auto sign_in = request_sign_in(app, "a@b.c", "pw");
        ASSERT_FALSE(sign_in) << announced;
        EXPECT_EQ(sign_in.error().message, "Réponse illisible du serveur.");
        EXPECT_EQ(read_token(app), "oryn-dev-t");

        auto error_page = padded(R"({"error":"never seen"})", other_reply_limit + 1, announced);
        error_page["status"] = 403;
        script(error_page);
        auto refused = upload_dictation(app, "w", "audio/wav", std::nullopt, std::nullopt);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "Erreur du serveur (403 Forbidden).");
    }

    script(padded(dictation, other_reply_limit, true));
    auto upload = upload_dictation(app, "w", "audio/wav", std::nullopt, std::nullopt);
    ASSERT_TRUE(upload) << upload.error().message;
    EXPECT_EQ(upload->output, "o");
    script(padded(dictations, dictations_reply_limit, false));
    auto list = fetch_remote_history(app, "");
    ASSERT_TRUE(list) << list.error().message;
    EXPECT_EQ(list->size(), 1u);
}

TEST_F(Service, ReplyHeadIsReported)
{
    script({ { "status", 299 }, { "reason", "Fine Indeed" },
        { "headers", Json::array({ Json::array({ "X-One", "1" }), Json::array({ "X-Two", "2" }) }) },
        { "body", "b" } });
    auto response = transport.send({ .url = service.url() + "/x" });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 299);
    EXPECT_EQ(response->reason, "Fine Indeed");
    ASSERT_GE(response->headers.size(), 2u);
    EXPECT_EQ(response->headers[0], (std::pair<std::string, std::string> { "X-One", "1" }));
    EXPECT_EQ(response->headers[1], (std::pair<std::string, std::string> { "X-Two", "2" }));
}

// ---- redirects and the size of the head ----

// Each of the four calls carries a credential, a body or both. A redirect
// that would take it to another origin (another port, or the same server under
// another name) ends the call as a transport failure, whatever the status, and
// nothing reaches the other side.
TEST_F(Service, ServiceCallsNeverFollowARedirectToAnotherOrigin)
{
    DevService other { service_options() };
    sign_in_with("oryn-dev-abc");
    struct Call {
        std::string path;
        std::function<std::string()> run;
        std::string outcome;
    };
    std::vector<Call> const calls {
        { "/api/auth/sign-in/email",
            [&] {
                auto result = request_sign_in(app, "demo@oryn.test", "secret-password");
                return result ? std::string("signed in") : result.error().message;
            },
            "Serveur injoignable. Vérifie ta connexion." },
        { "/api/m/dictate",
            [&] {
                auto result = upload_dictation(app, "RIFF-audio", "audio/wav", "Fenêtre", "texte choisi");
                return result ? std::string("uploaded") : result.error().message;
            },
            "Serveur injoignable." },
        { "/api/m/dictations", [&] { return fetch_remote_history(app, "") ? "list" : "failure"; }, "failure" },
        { "/api/auth/sign-out",
            [&] {
                request_sign_out(app, "oryn-dev-abc");
                return "ignored";
            },
            "ignored" },
    };
    std::vector<std::string> const elsewhere { other.url(), "https://127.0.0.1:" + std::to_string(service.port()) };
    for (auto const& call : calls) {
        for (int status : { 301, 302, 303, 307, 308 }) {
            for (auto const& origin : elsewhere) {
                std::string label = call.path + " " + std::to_string(status) + " to " + origin;
                service.clear_requests();
                script({ { "path", call.path }, { "status", status },
                    { "headers", Json::array({ Json::array({ "Location", origin + call.path }) }) } });
                EXPECT_EQ(call.run(), call.outcome) << label;
                EXPECT_EQ(service.requests().size(), 1u) << label;
                EXPECT_TRUE(other.requests().empty()) << label;
            }
        }
    }
    EXPECT_EQ(read_token(app), "oryn-dev-abc");
}

// A request that carries nothing to protect may say so and follow a redirect
// to another HTTPS origin; by default it does not.
TEST_F(Service, ARequestLeavesItsOriginOnlyWhenItAllowsIt)
{
    DevService other { service_options() };
    for (int i = 0; i < 2; ++i)
        script({ { "path", "/elsewhere" }, { "status", 302 },
            { "headers", Json::array({ Json::array({ "Location", other.url() + "/accueil" }) }) } });
    auto pinned = transport.send({ .url = service.url() + "/elsewhere" });
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error().kind, platform::TransportFailure::RedirectRefused) << pinned.error().detail;
    EXPECT_TRUE(other.requests().empty());
    auto free
        = transport.send({ .url = service.url() + "/elsewhere", .redirects = platform::RedirectScope::AnyOrigin });
    ASSERT_TRUE(free) << free.error().detail;
    EXPECT_EQ(free->status, 200);
    EXPECT_NE(free->body.find("Oryn"), std::string::npos);
    EXPECT_EQ(other.requests().size(), 1u);
}

// Within the origin, a redirect keeps the method and the body (307, 308) or
// turns a POST into a GET without a body (301, 302) and any method but HEAD
// into one (303), as HTTP clients do; the credential goes along.
TEST_F(Service, RedirectsWithinTheOriginKeepOrChangeTheMethodAsHttpSays)
{
    struct Case {
        int status;
        std::string method;
        std::string next_method;
        bool keeps_body;
    };
    Case const cases[] {
        { 301, "POST", "GET", false },
        { 302, "POST", "GET", false },
        { 303, "POST", "GET", false },
        { 307, "POST", "POST", true },
        { 308, "POST", "POST", true },
        { 302, "GET", "GET", false },
        { 303, "HEAD", "HEAD", false },
    };
    for (auto const& c : cases) {
        std::string label = c.method + " " + std::to_string(c.status);
        service.clear_requests();
        platform::HttpRequest request {
            .method = c.method,
            .url = service.url() + "/redirect-" + std::to_string(c.status) + "/1/accueil",
            .headers = { { "Authorization", "Bearer oryn-dev-kept" } },
        };
        if (c.method == "POST") {
            request.headers.emplace_back("Content-Type", "text/plain");
            request.body = "the body";
        }
        auto response = transport.send(request);
        ASSERT_TRUE(response) << label << ": " << response.error().detail;
        EXPECT_EQ(response->status, 200) << label;
        auto requests = service.requests();
        ASSERT_EQ(requests.size(), 2u) << label;
        auto const& next = requests[1];
        EXPECT_EQ(next.method, c.next_method) << label;
        EXPECT_EQ(next.target, "/accueil") << label;
        EXPECT_EQ(next.header("Authorization"), "Bearer oryn-dev-kept") << label;
        EXPECT_EQ(next.body, c.keeps_body ? "the body" : "") << label;
        EXPECT_EQ(next.header("Content-Type").has_value(), c.keeps_body) << label;
        EXPECT_EQ(next.header("Content-Length").has_value(), c.keeps_body) << label;
    }
}

// The total time-out covers the whole chain, not each hop: three hops that
// each answer well within it still run out of it together.
TEST_F(Service, TheTimeOutSpansEveryRedirect)
{
    for (auto [path, next] : { std::pair { "/hop-a", "/hop-b" }, std::pair { "/hop-b", "/hop-c" } })
        script({ { "path", path }, { "status", 302 }, { "delay_ms", 400 },
            { "headers", Json::array({ Json::array({ "Location", next }) }) } });
    script({ { "path", "/hop-c" }, { "delay_ms", 400 } });
    auto response = transport.send({ .url = service.url() + "/hop-a", .timeout = std::chrono::milliseconds(1000) });
    ASSERT_FALSE(response) << "status " << response->status;
    EXPECT_EQ(response.error().kind, platform::TransportFailure::Timeout) << response.error().detail;
}

// Front servers refuse a header line of more than 8 KiB, and so does the dev
// service: a line of exactly 8 KiB (its line break included) passes, one byte
// more is refused, and so is a head of more than 32 KiB in shorter lines.
TEST_F(Service, TheDevServiceBoundsTheRequestHeadAsFrontServersDo)
{
    // "X-Big: " + value + CRLF is this long.
    auto value_for_line = [](std::size_t line) { return std::string(line - 9, 'a'); };
    struct Case {
        platform::HeaderList headers;
        int status;
    };
    Case const cases[] {
        { { { "X-Big", value_for_line(8192) } }, 200 },
        { { { "X-Big", value_for_line(8193) } }, 431 },
        { { { "X-A", std::string(7000, 'a') }, { "X-B", std::string(7000, 'b') }, { "X-C", std::string(7000, 'c') },
              { "X-D", std::string(7000, 'd') }, { "X-E", std::string(7000, 'e') } },
            431 },
    };
    for (auto const& c : cases) {
        auto response = transport.send({ .url = service.url() + "/accueil", .headers = c.headers });
        ASSERT_TRUE(response) << response.error().detail;
        EXPECT_EQ(response->status, c.status) << c.headers.size();
    }
    auto long_target = transport.send({ .url = service.url() + "/accueil?q=" + std::string(9000, 'q') });
    ASSERT_TRUE(long_target) << long_target.error().detail;
    EXPECT_EQ(long_target->status, 414);
}

// A selection of 1.5 MB, far more than a front server takes in one header
// line: the part that is sent is cut so that the dictation still goes through.
TEST_F(Service, AHugeSelectionIsCutSoThatTheDictationGoesThrough)
{
    sign_in_with("oryn-dev-big");
    std::string selection;
    while (selection.size() < 1'500'000)
        selection += "Déjà vu, « guillemets » et \"citations\".\n";
    auto dictation = upload_dictation(app, "RIFF-audio", "audio/wav", "Éditeur — notes.txt", selection);
    ASSERT_TRUE(dictation) << dictation.error().message;
    auto request = only_request();
    auto header = request.header("X-Dictation");
    ASSERT_TRUE(header);
    EXPECT_LT(("X-Dictation: " + *header + "\r\n").size(), 8192u);
    auto context = Json::parse(base64url_decode(*header).value_or(""));
    EXPECT_EQ(context["app"], "Éditeur — notes.txt");
    auto sent = context["selection"].get<std::string>();
    EXPECT_GT(sent.size(), 4000u);
    EXPECT_TRUE(selection.starts_with(sent));
    EXPECT_EQ(request.body, "RIFF-audio");
}

// ---- through a proxy ----

// An HTTP proxy on loopback that answers each CONNECT with `answer`; when
// `target_port` is set it then relays the tunnel to the dev service, otherwise
// it hangs up right after answering. The proxy environment variable points the
// transport at it for the proxy's lifetime, as a user's proxy settings would.
class ConnectProxy {
public:
    ConnectProxy(std::string answer, int target_port)
        : m_answer(std::move(answer))
        , m_target_port(target_port)
    {
        for (char const* name : { "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY" })
            ::unsetenv(name);
        ::setenv("https_proxy", m_listener.http_url().c_str(), 1);
    }

    ~ConnectProxy() { ::unsetenv("https_proxy"); }

    int connects() const { return m_connects; }

private:
    void serve(int client)
    {
        std::string head;
        char byte = 0;
        while (!head.ends_with("\r\n\r\n") && ::read(client, &byte, 1) == 1)
            head += byte;
        if (head.starts_with("CONNECT "))
            ++m_connects;
        (void)!::write(client, m_answer.data(), m_answer.size());
        if (m_target_port != 0 && m_answer.starts_with("HTTP/1.1 200"))
            relay(client);
    }

    void relay(int client)
    {
        int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(m_target_port));
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd ends[2] = { { client, POLLIN, 0 }, { upstream, POLLIN, 0 } };
            char buffer[16384];
            bool open = true;
            while (open && !m_listener.stopping()) {
                if (::poll(ends, 2, 50) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
                    open = got > 0 && ::write(ends[1 - i].fd, buffer, static_cast<std::size_t>(got)) == got;
                }
            }
        }
        ::close(upstream);
    }

    std::string m_answer;
    int m_target_port = 0;
    std::atomic<int> m_connects { 0 };
    // Last, so that its thread is stopped before what it reads and writes goes.
    LoopbackListener m_listener { [this](int client) { serve(client); } };
};

constexpr char tunnel_open[] = "HTTP/1.1 200 Connection established\r\n\r\n";

TEST_F(Service, ATunnelledSignOutReachesTheService)
{
    ConnectProxy proxy(tunnel_open, service.port());
    request_sign_out(app, "oryn-dev-abc");
    EXPECT_EQ(proxy.connects(), 1);
    auto request = only_request();
    EXPECT_EQ(request.target, "/api/auth/sign-out");
    EXPECT_EQ(request.header("Authorization"), "Bearer oryn-dev-abc");
}

TEST_F(Service, ATunnelledSignInReadsTheServicesReply)
{
    ConnectProxy proxy(tunnel_open, service.port());
    auto result = request_sign_in(app, "demo@oryn.test", "oryn-demo");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->name, "Camille Démo");
    EXPECT_EQ(proxy.connects(), 1);
}

// The proxy's own answer to CONNECT is no reply of the service: a tunnel that
// is refused or drops before the service has answered is a transport failure.
class ProxyFailures : public Service, public ::testing::WithParamInterface<char const*> { };

TEST_P(ProxyFailures, AreTransportFailures)
{
    ConnectProxy proxy(GetParam(), 0);
    auto result = request_sign_in(app, "demo@oryn.test", "oryn-demo");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Serveur injoignable. Vérifie ta connexion.");
    sign_in_with("oryn-dev-abc");
    auto upload = upload_dictation(app, "w", "audio/wav", std::nullopt, std::nullopt);
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error().message, "Serveur injoignable.");
    auto head = transport.send({ .url = service.url() + "/accueil", .head_only = true });
    EXPECT_FALSE(head) << "status " << head->status;
    EXPECT_GE(proxy.connects(), 3);
    EXPECT_TRUE(service.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Tunnel, ProxyFailures,
    ::testing::Values(tunnel_open, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"));

TEST_F(Service, ATokenThatIsNoValidHeaderValueFailsBeforeSending)
{
    sign_in_with("oryn-dev-a\r\nX-Injected: 1");
    auto result = upload_dictation(app, "w", "audio/wav", std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Serveur injoignable.");
    EXPECT_FALSE(fetch_remote_history(app, ""));
    request_sign_out(app, "bad\ntoken");
    EXPECT_TRUE(service.requests().empty());
}

}
