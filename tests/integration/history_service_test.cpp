// The history command against the local stand-in of the dictation service,
// over the real HTTPS transport: the service's part joins the local one only
// when a readable list comes back, and the request carries the query.
#include "app/app.hpp"
#include "fakes/fake_credential_store.hpp"
#include "platform/linux/curl_transport.hpp"
#include "service/history_query.hpp"
#include "service/history_store.hpp"
#include "service/session_token.hpp"
#include "support/dev_service.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/socket.h>

using namespace oryn;
using oryn::testing::DevService;

namespace {

std::vector<std::int64_t> ids_of(std::string const& reply)
{
    auto items = parse_history(reply);
    EXPECT_TRUE(items.has_value()) << reply;
    std::vector<std::int64_t> out;
    if (items) {
        for (auto const& item : *items)
            out.push_back(item.id.value_or(-1));
    }
    return out;
}

nlohmann::json dictation(std::int64_t id, std::string const& output, std::string const& created_at)
{
    return { { "id", id }, { "mode", "dictation" }, { "output", output }, { "title", "Du service" }, { "app", nullptr },
        { "createdAt", created_at } };
}

class HistoryService : public ::testing::Test {
protected:
    void SetUp() override
    {
        service.emplace(DevService::Options { .executable = ORYN_DEV_SERVICE_EXE });
        app.config.app_id = "app.oryn.test";
        app.config.service_url = service->url();
        app.config.data_dir = root / "data";
        app.platform.http = &transport;
        app.platform.credentials = &store;
        ASSERT_TRUE(store_token(app, "oryn-dev-history-test").has_value());

        // Two local entries; only the first holds "bonjour".
        insert_history_item(app,
            Item { .id = 2, .text = "Au revoir", .title = "", .mode = "dictation", .app = std::nullopt, .at = 2000 });
        insert_history_item(app,
            Item { .id = 1, .text = "Bonjour Marie", .title = "", .mode = "dictation", .app = "Mail", .at = 1000 });
    }

    void TearDown() override { service.reset(); }

    std::vector<oryn::testing::RecordedRequest> list_requests()
    {
        std::vector<oryn::testing::RecordedRequest> out;
        for (auto& request : service->requests()) {
            if (request.path == "/api/m/dictations")
                out.push_back(std::move(request));
        }
        return out;
    }

    oryn::testing::TempDir root { "oryn-history-service" };
    std::optional<DevService> service;
    platform::CurlTransport transport;
    fakes::FakeCredentialStore store;
    App app;
};

}

TEST_F(HistoryService, MergesServiceListAndSendsQuery)
{
    service->script({ { "path", "/api/m/dictations" },
        { "json",
            { { "dictations",
                {
                    dictation(1, "doublon du local", "2030-01-01T00:00:00Z"),
                    dictation(9, "sans le mot cherché", "1970-01-01T00:00:02.500Z"),
                } } } } });
    auto reply = history_command(app, "  Bonjour  ");
    EXPECT_EQ(ids_of(reply), (std::vector<std::int64_t> { 9, 1 }));
    auto items = parse_history(reply);
    ASSERT_TRUE(items && items->size() == 2);
    EXPECT_EQ((*items)[1].text, "Bonjour Marie");
    EXPECT_EQ((*items)[0].at, 2000);
    EXPECT_EQ((*items)[0].title, "Du service");

    auto requests = list_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "q=bonjour&limit=200");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer oryn-dev-history-test");
}

TEST_F(HistoryService, SendsLowerCasedQueryFormEncoded)
{
    service->script({ { "path", "/api/m/dictations" }, { "json", { { "dictations", nlohmann::json::array() } } } });
    auto reply = history_command(app, "\u00A0ÉTÉ & Co\u3000");
    EXPECT_EQ(ids_of(reply), std::vector<std::int64_t> {});
    auto requests = list_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].query, "q=%C3%A9t%C3%A9+%26+co&limit=200");
}

TEST_F(HistoryService, EmptyQueryIsSentAndListsEveryLocalEntry)
{
    service->script({ { "path", "/api/m/dictations" }, { "json", { { "dictations", nlohmann::json::array() } } } });
    EXPECT_EQ(ids_of(history_command(app, " ")), (std::vector<std::int64_t> { 2, 1 }));
    auto requests = list_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].query, "q=&limit=200");
}

TEST_F(HistoryService, SignedOutSendsNothing)
{
    delete_token(app);
    EXPECT_EQ(ids_of(history_command(app, "")), (std::vector<std::int64_t> { 2, 1 }));
    auto calls = store.calls();
    EXPECT_TRUE(std::ranges::any_of(calls, [](std::string const& call) { return call.starts_with("read "); }));
    EXPECT_TRUE(list_requests().empty());
}

struct BadReply {
    char const* name;
    nlohmann::json script;
};

void PrintTo(BadReply const& value, std::ostream* out) { *out << value.name; }

class HistoryServiceFailure : public HistoryService, public ::testing::WithParamInterface<BadReply> { };

// Whatever goes wrong on the service's side, the reply is the local part alone.
TEST_P(HistoryServiceFailure, KeepsLocalPartAlone)
{
    auto script = GetParam().script;
    script["path"] = "/api/m/dictations";
    service->script(script);
    EXPECT_EQ(ids_of(history_command(app, "")), (std::vector<std::int64_t> { 2, 1 }));
    auto requests = list_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].query, "q=&limit=200");
}

INSTANTIATE_TEST_SUITE_P(Replies, HistoryServiceFailure,
    ::testing::Values(
        BadReply { "status_500",
            { { "status", 500 }, { "json", { { "dictations", { dictation(5, "x", "2024-01-01T00:00:00") } } } } } },
        BadReply { "status_401", { { "status", 401 }, { "body", "" } } },
        BadReply { "not_json", { { "body", "<html>oops</html>" } } },
        BadReply { "dictations_null", { { "json", { { "dictations", nullptr } } } } },
        BadReply { "one_bad_element",
            { { "json",
                { { "dictations",
                    {
                        dictation(5, "x", "2024-01-01T00:00:00"),
                        { { "id", 7.5 }, { "mode", "m" }, { "output", "o" }, { "createdAt", "2024-01-01T00:00:00" } },
                    } } } } } },
        BadReply { "connection_cut", { { "cut", "before_head" } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(HistoryService, ServiceDownKeepsLocalPartAlone)
{
    app.config.service_url = "https://localhost:" + std::to_string(oryn::testing::closed_port());
    EXPECT_EQ(ids_of(history_command(app, "bonjour")), (std::vector<std::int64_t> { 1 }));
    EXPECT_TRUE(list_requests().empty());
}
