// Cost of one service request and of the history command, against the local
// dev service on loopback (a dev build: the dev service's CA must be trusted):
//  - the TLS connect (handshake, certificate check included) of a fresh
//    connection when libcurl parses the built-in trust bundle for it, as each
//    request once did, and when the parsed store is shared;
//  - a whole GET request through the program's transport;
//  - the history command with 500 local and 200 remote entries, the list call
//    alone, and the difference: the program's own work.
// Prints medians and means over many rounds; asserts nothing.
#include "app/app.hpp"
#include "fakes/fake_credential_store.hpp"
#include "platform/linux/curl_transport.hpp"
#include "platform/linux/trust_bundle.hpp"
#include "service/history_query.hpp"
#include "service/history_store.hpp"
#include "service/protocol.hpp"
#include "service/session_token.hpp"
#include "support/dev_service.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

using namespace oryn;

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median_ms = 0;
    double mean_ms = 0;
};

Figures summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    Figures figures;
    if (samples.empty())
        return figures;
    figures.median_ms = samples[samples.size() / 2];
    figures.mean_ms = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    return figures;
}

void print(char const* what, Figures const& figures)
{
    std::printf("%-58s median %7.2f ms   mean %7.2f ms\n", what, figures.median_ms, figures.mean_ms);
}

std::size_t ignore_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }

CURLcode share_store(CURL*, void* context, void*)
{
    X509_STORE* store = platform::built_in_trust_store();
    X509_STORE_up_ref(store);
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(context), store);
    return CURLE_OK;
}

enum class TrustLoading { BundlePerConnection, SharedStore };

// The TLS connect time of one fresh connection, as libcurl measures it
// (from the TCP connect to the end of the handshake), in milliseconds.
double tls_connect_ms(std::string const& url, TrustLoading loading)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignore_body);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    auto bundle = platform::built_in_trust_bundle();
    curl_blob blob { const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY };
    if (loading == TrustLoading::BundlePerConnection)
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    else
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, share_store);
    CURLcode code = curl_easy_perform(curl);
    curl_off_t connect = 0, app_connect = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &app_connect);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        std::fprintf(stderr, "request failed: %s\n", curl_easy_strerror(code));
        std::exit(1);
    }
    return static_cast<double>(app_connect - connect) / 1000.0;
}

double time_ms(std::function<void()> const& work)
{
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}

int main()
{
    constexpr int rounds = 60;
    oryn::testing::DevService service({ .executable = ORYN_DEV_SERVICE_EXE });
    platform::CurlTransport transport;
    std::string const page = service.url() + "/accueil";

    // Warm-up: the first connection also loads libraries and the shared store.
    tls_connect_ms(page, TrustLoading::SharedStore);
    tls_connect_ms(page, TrustLoading::BundlePerConnection);
    std::vector<double> per_connection, shared, request;
    for (int i = 0; i < rounds; ++i) {
        per_connection.push_back(tls_connect_ms(page, TrustLoading::BundlePerConnection));
        shared.push_back(tls_connect_ms(page, TrustLoading::SharedStore));
        request.push_back(time_ms([&] {
            if (!transport.send({ .url = page }))
                std::exit(1);
        }));
    }
    std::printf("trust set: %zu bytes of PEM\n", platform::built_in_trust_bundle().size());
    print("TLS connect, bundle parsed per connection (before)", summarise(per_connection));
    print("TLS connect, parsed store shared (after)", summarise(shared));
    print("GET /accueil through the program's transport (after)", summarise(request));

    // The history command: 500 local entries and 200 on the service.
    char folder[] = "/tmp/oryn-bench-history-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    fakes::FakeCredentialStore store;
    App app;
    app.config.service_url = service.url();
    app.config.app_id = "app.oryn.bench";
    app.config.data_dir = std::filesystem::path(folder) / "data";
    app.platform.http = &transport;
    app.platform.credentials = &store;
    store.put(app.config.app_id, "session", encode_token("oryn-dev-bench"));
    for (int i = 0; i < 200; ++i) {
        auto uploaded = upload_dictation(app, "RIFF", "audio/wav", "Éditeur", std::nullopt);
        if (!uploaded) {
            std::fprintf(stderr, "upload failed: %s\n", uploaded.error().message.c_str());
            return 1;
        }
    }
    for (int i = 0; i < 500; ++i)
        insert_history_item(app,
            Item { .id = 100'000 + i,
                .text = "Entrée locale numéro " + std::to_string(i) + ", avec un peu de texte à chercher.",
                .title = "Dictée",
                .mode = i % 7 == 0 ? "command" : "dictation",
                .app = "Éditeur",
                .at = 1'765'000'000'000 + i * 1000 });

    std::vector<double> command, list_call, local_load, merging;
    std::size_t reply_size = 0;
    auto remote_list = fetch_remote_history(app, "");
    if (!remote_list)
        return 1;
    for (int i = 0; i < rounds; ++i) {
        std::vector<Item> local;
        local_load.push_back(time_ms([&] { local = load_history(app); }));
        merging.push_back(time_ms([&] { reply_size = serialize_items(merge(std::move(local), *remote_list)).size(); }));
        command.push_back(time_ms([&] { reply_size = history_command(app, "").size(); }));
        list_call.push_back(time_ms([&] {
            auto remote = fetch_remote_history(app, "");
            if (!remote || remote->size() != 200)
                std::exit(1);
        }));
    }
    auto command_figures = summarise(command);
    auto list_figures = summarise(list_call);
    std::printf("history reply: %zu bytes\n", reply_size);
    print("history command, 500 local + 200 remote", command_figures);
    print("  of which the list call alone", list_figures);
    print("  own work (command - list call)",
        { command_figures.median_ms - list_figures.median_ms, command_figures.mean_ms - list_figures.mean_ms });
    print("    reading the local file (500 entries)", summarise(local_load));
    print("    merging and writing the reply", summarise(merging));
    std::filesystem::remove_all(folder);
    return 0;
}
