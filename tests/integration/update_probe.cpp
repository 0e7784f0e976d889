// Runs one update command the way the program does, in a process of its own so
// that the exit after a successful hand-off can be observed:
//   update_probe check|install <manifest URL> <public key, base64>
// Prints "value: <version>" / "value: null" / "error: <text>". After
// install_update returns it exits 10 (nothing newer) or 11 (error); exit code
// 0 can only come from the hand-off itself.
#include "app/app.hpp"
#include "platform/linux/curl_transport.hpp"
#include "platform/linux/gio_opener.hpp"
#include "update/update_commands.hpp"

#include <cstdio>
#include <string_view>

using namespace oryn;

namespace {

// The dev service's certificate comes from the test CA, which this build adds
// to the system's trust store for the updater. This checks that the updater
// asked for the system trust and sends the request unchanged.
class SystemTrustOnly final : public platform::HttpTransport {
public:
    Result<platform::HttpResponse, platform::TransportError> send(platform::HttpRequest const& request) override
    {
        if (request.trust != platform::Trust::System)
            return std::unexpected(platform::TransportError {
                platform::TransportFailure::Other, "the updater did not ask for the system trust store" });
        return m_curl.send(request);
    }

private:
    platform::CurlTransport m_curl;
};

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: update_probe check|install <manifest URL> <public key>\n");
        return 2;
    }
    std::string_view command = argv[1];
    update::UpdateSource source {
        .endpoint = argv[2], .public_key = argv[3], .current_version = build_config().version
    };
    SystemTrustOnly http;
    auto opener = platform::make_program_opener(ORYN_UPDATE_TEST_OPENER);
    source.http = &http;
    source.opener = opener.get();

    if (command == "check") {
        auto result = check_update(source);
        if (!result) {
            std::printf("error: %s\n", result.error().message.c_str());
            return 11;
        }
        std::printf("value: %s\n", *result ? (*result)->c_str() : "null");
        return 10;
    }
    if (command == "install") {
        auto result = install_update(source);
        if (!result) {
            std::printf("error: %s\n", result.error().message.c_str());
            return 11;
        }
        std::printf("value: null\n");
        return 10;
    }
    return 2;
}
