// Slow calls stay isolated: with many history searches and an update check
// stalled on the service, a sign-in and a whole dictation still complete. The
// real HTTPS transport and the program's task runner against tools/dev-service,
// whose scripted replies wait at a gate that the test never opens.
#include "core/task_runner.hpp"
#include "dictation/transcribe_job.hpp"
#include "platform/linux/curl_transport.hpp"
#include "service/session_token.hpp"
#include "support/app_with_fakes.hpp"
#include "support/dev_service.hpp"
#include "support/invoke_command.hpp"
#include "support/temp_dir.hpp"
#include "support/eventually.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace oryn;
using oryn::testing::eventually;

namespace {

// The updater asks for the system trust store, which does not hold the dev
// service's test CA; the build's own trust set does in dev builds.
class TestCaTrust final : public platform::HttpTransport {
public:
    Result<platform::HttpResponse, platform::TransportError> send(platform::HttpRequest const& request) override
    {
        auto forwarded = request;
        forwarded.trust = platform::Trust::BuiltIn;
        return m_curl.send(forwarded);
    }

private:
    platform::CurlTransport m_curl;
};

std::shared_ptr<fakes::RecordingReply> invoke(App& app, std::string name, std::string const& args_json)
{
    auto call = oryn::testing::invoke_command(app, std::move(name), args_json);
    EXPECT_TRUE(call.taken);
    return call.reply;
}

}

TEST(Isolation, SignInAndDictationCompleteWhileManyCallsAreStalled)
{
    oryn::testing::TempDir data { "oryn-isolation" };
    TestCaTrust transport;
    oryn::testing::AppWithFakes<> wired;
    auto& app = wired.app;
    // Torn down in the reverse order: the service first, which ends the
    // stalled calls; then the runner, which waits for them; then what its
    // tasks used.
    auto runner = make_thread_pool_runner();
    auto service = std::make_unique<oryn::testing::DevService>(
        oryn::testing::DevService::Options { .executable = ORYN_DEV_SERVICE_EXE });
    app.config.version = "1.0.4";
    app.config.app_id = "app.oryn.isolation";
    app.config.service_url = service->url();
    app.config.update_url = service->url() + "/desktop/latest.json";
    app.config.data_dir = data / "data";
    app.platform.http = &transport;
    app.tasks = runner.get();
    ASSERT_TRUE(store_token(app, "oryn-dev-isolation"));

    // Many more stalled calls than this machine has cores, and an update
    // endpoint that takes the request and never answers within the test.
    int const stalled = 4 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (int i = 0; i < stalled; ++i)
        service->script({ { "path", "/api/m/dictations" }, { "gate_before_head", "stalled" } });
    service->script({ { "path", "/desktop/latest.json" }, { "gate_before_head", "stalled" } });
    std::vector<std::shared_ptr<fakes::RecordingReply>> slow;
    for (int i = 0; i < stalled; ++i)
        slow.push_back(invoke(app, "history", R"({"q":""})"));
    auto update = invoke(app, "check_update", "{}");
    ASSERT_TRUE(eventually([&] { return service->requests().size() >= static_cast<std::size_t>(stalled) + 1; }))
        << "every stalled call reached the service: " << service->requests().size() << " of " << stalled + 1
        << "; update check: " << update->error_text().value_or("no answer");

    auto signed_in = invoke(app, "sign_in", R"({"email":"demo@oryn.test","password":"oryn-demo"})");
    ASSERT_TRUE(eventually([&] { return signed_in->answers() == 1; })) << "the sign-in got its answer";
    ASSERT_TRUE(signed_in->value()) << signed_in->error_text().value_or("");
    EXPECT_NE(signed_in->value()->find("demo@oryn.test"), std::string::npos);

    hand_off_transcription(TranscribeJob { &app, std::string("RIFF-not-really-a-wav"), std::string("Éditeur") });
    // This thread plays the main loop: it runs the paste's key chords, which
    // the worker posts, while it waits for the end.
    auto finished = [&] {
        wired.shell.run_posted();
        for (auto const& payload : wired.shell.payloads("island")) {
            if (payload.find(R"("state":"done")") != std::string::npos)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(eventually(finished)) << "the dictation went through to the end";
    EXPECT_EQ(wired.clipboard.current(), std::optional<std::string>("Bonjour, ceci est une dictée de démonstration."));
    EXPECT_FALSE(app.shared.busy.load());

    // The stalled calls were still waiting all along.
    for (auto const& reply : slow)
        EXPECT_EQ(reply->answers(), 0);
    EXPECT_EQ(update->answers(), 0);

    // Ending the service ends the stalled calls, so the runner can finish them.
    service.reset();
}
