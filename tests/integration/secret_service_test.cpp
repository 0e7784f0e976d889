// The session token in a real Secret Service (gnome-keyring in the test
// desktop session), and sign-in against the dev service with and without it.
#include "app/app.hpp"
#include "platform/linux/curl_transport.hpp"
#include "platform/linux/secret_credentials.hpp"
#include "service/session_token.hpp"
#include "service/sign_in.hpp"
#include "support/dev_service.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace oryn;
using oryn::testing::DevService;

namespace {

struct ToolResult {
    int status = -1;
    std::string out;
};

ToolResult run(std::string const& command, std::optional<std::string> input = std::nullopt)
{
    ToolResult result;
    if (input) {
        FILE* pipe = ::popen(command.c_str(), "w");
        std::fwrite(input->data(), 1, input->size(), pipe);
        result.status = ::pclose(pipe);
        return result;
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

struct Keyring : ::testing::Test {
    std::unique_ptr<platform::CredentialStore> store = platform::make_secret_credentials();
    App app;
    oryn::testing::TempDir dir { "oryn-keyring" };

    Keyring()
    {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        app.config.app_id = "app.oryn.test." + std::to_string(::getpid()) + "." + test;
        app.platform.credentials = store.get();
        app.config.data_dir = dir / "data";
    }
    ~Keyring() override { run("secret-tool clear service " + app.config.app_id + " account session 2>/dev/null"); }

    ToolResult lookup()
    {
        return run("secret-tool lookup service " + app.config.app_id + " account session 2>/dev/null");
    }
};

TEST_F(Keyring, StoresReadsAndDeletesTheToken)
{
    ASSERT_TRUE(store_token(app, "tök-😀"));
    EXPECT_EQ(read_token(app), "tök-😀");
    auto stored = lookup();
    EXPECT_EQ(stored.status, 0);
    EXPECT_EQ(stored.out, encode_token("tök-😀")); // UTF-16LE bytes, no terminator
    auto search = run("secret-tool search --all service " + app.config.app_id + " account session 2>&1");
    EXPECT_NE(search.out.find("label = session." + app.config.app_id), std::string::npos) << search.out;

    ASSERT_TRUE(store_token(app, "second"));
    EXPECT_EQ(read_token(app), "second");
    auto count
        = run("secret-tool search --all service " + app.config.app_id + " account session 2>&1 | grep -c '^label'");
    EXPECT_EQ(count.out, "1\n");

    delete_token(app);
    EXPECT_EQ(read_token(app), std::nullopt);
    EXPECT_NE(lookup().status, 0);
    delete_token(app); // nothing left: ignored
}

TEST_F(Keyring, AnOddLengthItemFromAnotherToolCountsAsSignedOutUntilOverwritten)
{
    ASSERT_EQ(
        run("secret-tool store --label=foreign service " + app.config.app_id + " account session", "abc").status, 0);
    ASSERT_EQ(lookup().out, "abc");
    EXPECT_EQ(read_token(app), std::nullopt);
    ASSERT_TRUE(store_token(app, "fresh"));
    EXPECT_EQ(read_token(app), "fresh");
}

TEST_F(Keyring, AnInvalidUtf16ItemCountsAsSignedOut)
{
    // A lone high surrogate, D800, little-endian.
    ASSERT_EQ(run("secret-tool store --label=foreign service " + app.config.app_id + " account session",
                  std::string("\x00\xd8", 2))
                  .status,
        0);
    EXPECT_EQ(read_token(app), std::nullopt);
}

TEST_F(Keyring, AnOverLongTokenIsRefusedAndNothingIsStored)
{
    auto refused = store_token(app, std::string(1281, 'x'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
        "Trousseau : Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_NE(lookup().status, 0);
    EXPECT_TRUE(store_token(app, std::string(1280, 'x')));
    EXPECT_EQ(read_token(app)->size(), 1280u);
}

TEST_F(Keyring, SignInStoresTheTokenAndSignOutSendsAndRemovesIt)
{
    DevService service({ .executable = ORYN_DEV_SERVICE_EXE });
    platform::CurlTransport transport;
    app.config.service_url = service.url();
    app.platform.http = &transport;

    auto settings = sign_in(app, "  demo@oryn.test ", "oryn-demo");
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->email, "demo@oryn.test");
    auto token = read_token(app);
    ASSERT_TRUE(token);
    EXPECT_TRUE(token->starts_with("oryn-dev-"));

    sign_out(app);
    EXPECT_EQ(read_token(app), std::nullopt);
    EXPECT_EQ(app.shared.settings.copy().email, std::nullopt);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/auth/sign-out");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + *token);
}

// Sign-in with no reachable Secret Service. libsecret keeps its connection for
// the life of the process, so the check runs in a fresh process of its own
// (a death test re-executes the binary), with the bus pointed nowhere.
void sign_in_without_keyring()
{
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/oryn-no-bus", 1);
    bool ok = true;
    std::string message;
    {
        auto store = platform::make_secret_credentials();
        DevService service({ .executable = ORYN_DEV_SERVICE_EXE });
        platform::CurlTransport transport;
        App app;
        app.config.app_id = "app.oryn.test.unavailable";
        app.config.service_url = service.url();
        app.platform.http = &transport;
        app.platform.credentials = store.get();

        auto result = sign_in(app, "demo@oryn.test", "oryn-demo");
        ok = !result && result.error().message.find("oryn-dev-") == std::string::npos
            && !app.shared.settings.copy().email && !read_token(app);
        message = result ? "signed in" : result.error().message;
        sign_out(app); // never fails, even without a store
        ok = ok && !app.shared.settings.copy().email && service.requests().size() == 1;
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(ok ? 0 : 1);
}

TEST(KeyringUnavailableDeathTest, SignInReportsTheStoresTextAndLeavesTheSettings)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sign_in_without_keyring(), ::testing::ExitedWithCode(0),
        "Trousseau : Couldn't access platform secure storage: .+");
}

}
