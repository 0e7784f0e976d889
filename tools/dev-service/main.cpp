// oryn-dev-service: a local HTTPS stand-in of the dictation service, for
// scripts/run and the tests. Its options are in usage() below; what it answers,
// and the control endpoints under /_control/ through which a test scripts
// replies and reads the requests back, are in ServiceState (service_state.hpp).
#include "http_connection.hpp"
#include "service_state.hpp"

#include "core/base64url.hpp"
#include "platform/http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace devsvc;

// The handshake runs on the connection's own thread, so the ALPN callback can
// hand the client's offer to it this way.
thread_local std::string offered_alpn;

// The reason phrase a reply head carries when the script names none.
std::string standard_reason(int status)
{
    auto phrase = status >= 0 && status <= 0xFFFF ? oryn::platform::reason_phrase(static_cast<std::uint16_t>(status))
                                                  : std::string_view {};
    return phrase.empty() ? std::string("Status") : std::string(phrase);
}

void sleep_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool has_header(Headers const& headers, std::string_view name)
{
    for (auto const& [key, value] : headers)
        if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0)
            return true;
    return false;
}

void send_reply(Connection& connection, Reply const& reply, ServiceState& state)
{
    if (!reply.gate_before_head.empty())
        state.wait_at_gate(reply.gate_before_head);
    sleep_ms(reply.delay_ms);
    if (reply.cut == Reply::Cut::BeforeHead) {
        connection.cut();
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " "
        + (reply.reason.empty() ? standard_reason(reply.status) : reply.reason) + "\r\n";
    for (auto const& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (reply.content_length && !has_header(reply.headers, "Content-Length"))
        head += "Content-Length: " + std::to_string(reply.body.size() + reply.fill_bytes) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!connection.write(head))
        return;
    if (reply.cut == Reply::Cut::AfterHead) {
        connection.cut();
        return;
    }
    if (!reply.gate_before_body.empty())
        state.wait_at_gate(reply.gate_before_body);
    sleep_ms(reply.body_delay_ms);
    std::string_view body = reply.body;
    if (reply.cut == Reply::Cut::MidBody)
        body = body.substr(0, body.size() / 2);
    if (reply.chunk_size == 0) {
        connection.write(body);
    } else {
        while (!body.empty()) {
            auto piece = body.substr(0, reply.chunk_size);
            if (!connection.write(piece))
                return;
            body.remove_prefix(piece.size());
            if (!body.empty())
                sleep_ms(reply.chunk_delay_ms);
        }
    }
    if (reply.cut == Reply::Cut::MidBody) {
        connection.cut();
        return;
    }
    if (reply.fill_bytes > 0) {
        // The fill is made in blocks as it goes out; a client that stops
        // reading ends the loop through the failed write.
        std::string block;
        while (block.size() < (std::size_t { 64 } << 10))
            block += reply.fill_text;
        for (std::size_t left = reply.fill_bytes; left > 0;) {
            auto piece = std::string_view(block).substr(0, std::min(left, block.size()));
            if (!connection.write(piece))
                return;
            left -= piece.size();
        }
    }
}

void serve(int fd, SSL_CTX* context, ServiceState& state)
{
    // A TLS client speaks first with a handshake record (0x16); anything else
    // is plain HTTP, which only the control endpoints answer.
    pollfd ready { fd, POLLIN, 0 };
    unsigned char first = 0;
    if (poll(&ready, 1, 30'000) <= 0 || recv(fd, &first, 1, MSG_PEEK) != 1) {
        close(fd);
        return;
    }
    SSL* ssl = nullptr;
    if (first == 0x16) {
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            close(fd);
            return;
        }
    }
    Connection connection(fd, ssl);
    auto request = connection.read_request();
    if (!request) {
        // A head over the bounds is answered as front servers answer it, and
        // the rest of the request is read and dropped so that the client gets
        // to see that answer.
        if (request.error() == ReadFailure::Closed)
            return;
        int status = request.error() == ReadFailure::RequestLineTooLong ? 414 : 431;
        std::string body = standard_reason(status) + "\n";
        connection.write("HTTP/1.1 " + std::to_string(status) + " " + standard_reason(status)
            + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
        connection.drain();
        return;
    }
    if (ssl)
        request->alpn_offered = offered_alpn;
    Reply reply = state.handle(*request);
    send_reply(connection, reply, state);
}

int listen_on(sockaddr* address, socklen_t size)
{
    int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (address->sa_family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, address, size) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> read_whole(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A release one patch above the program's own version, whose package is the
// test fixture package, signed with the test key that development builds
// trust: the whole update flow can be tried, and the development opener only
// records the package, never installing it.
void serve_demo_release(ServiceState& state, std::string const& origin)
{
    std::filesystem::path const fixtures = ORYN_DEV_SERVICE_UPDATE_FIXTURES;
    auto package = read_whole(fixtures / "tiny.deb");
    auto signature = read_whole(fixtures / "tiny.deb.minisig");
    if (!package || !signature) {
        std::cerr << "oryn-dev-service: no demo release (" << fixtures.string() << " is missing)\n";
        return;
    }
    std::string const package_path = "/packages/oryn_" ORYN_DEV_SERVICE_RELEASE "_amd64.deb";
    nlohmann::json manifest = {
        { "version", ORYN_DEV_SERVICE_RELEASE },
        { "notes", "Version de démonstration du service de développement." },
        { "pub_date", "2026-12-01T10:00:00Z" },
        { "platforms",
            { { "linux-x86_64-deb",
                { { "url", origin + package_path }, { "signature", oryn::base64_encode(*signature) } } } } },
    };
    state.serve_file(package_path, "application/vnd.debian.binary-package", std::move(*package));
    state.serve_file("/desktop/latest.json", "application/json", manifest.dump());
}

void usage()
{
    std::cerr << "usage: oryn-dev-service [--port N] [--demo] [--cert PEM --key PEM] [--port-file FILE]\n"
                 "                        [--log FILE] [--record-dir DIR]\n";
}

}

int main(int argc, char** argv)
{
    int port = ORYN_DEV_SERVICE_PORT;
    std::string certs = ORYN_DEV_SERVICE_CERTS;
    std::string cert = certs + "/server.pem";
    std::string key = certs + "/server.key";
    std::string port_file;
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port")
            port = std::stoi(value());
        else if (arg == "--demo")
            options.demo = true;
        else if (arg == "--cert")
            cert = value();
        else if (arg == "--key")
            key = value();
        else if (arg == "--port-file")
            port_file = value();
        else if (arg == "--log")
            options.log_file = value();
        else if (arg == "--record-dir")
            options.record_dir = value();
        else {
            usage();
            return 2;
        }
    }

    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(context, cert.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        std::cerr << "oryn-dev-service: cannot load " << cert << " / " << key
                  << " (run scripts/setup to generate them)\n";
        return 1;
    }
    // Offer HTTP/1.1 to clients that ask for it by ALPN.
    SSL_CTX_set_alpn_select_cb(
        context,
        [](SSL*, unsigned char const** out, unsigned char* out_size, unsigned char const* in, unsigned in_size, void*) {
            // Remember what the client offered, for the request log.
            offered_alpn.clear();
            for (unsigned i = 0; i < in_size; i += 1u + in[i]) {
                if (!offered_alpn.empty())
                    offered_alpn += ',';
                offered_alpn.append(
                    reinterpret_cast<char const*>(in + i + 1), std::min<unsigned>(in[i], in_size - i - 1));
            }
            static unsigned char const ours[] = { 8, 'h', 't', 't', 'p', '/', '1', '.', '1' };
            unsigned char* selected = nullptr;
            if (SSL_select_next_proto(&selected, out_size, ours, sizeof ours, in, in_size) != OPENSSL_NPN_NEGOTIATED)
                return SSL_TLSEXT_ERR_NOACK;
            *out = selected;
            return SSL_TLSEXT_ERR_OK;
        },
        nullptr);

    sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd4 = listen_on(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    if (fd4 < 0) {
        std::cerr << "oryn-dev-service: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    socklen_t size = sizeof v4;
    getsockname(fd4, reinterpret_cast<sockaddr*>(&v4), &size);
    port = ntohs(v4.sin_port);
    // "localhost" may resolve to ::1 first; answer there too when possible.
    sockaddr_in6 v6 {};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    v6.sin6_addr = in6addr_loopback;
    int fd6 = listen_on(reinterpret_cast<sockaddr*>(&v6), sizeof v6);

    bool demo = options.demo;
    ServiceState state(std::move(options));
    if (demo)
        serve_demo_release(state, "https://localhost:" + std::to_string(port));
    if (!port_file.empty()) {
        std::string temp = port_file + ".tmp";
        std::ofstream(temp) << port << "\n";
        std::rename(temp.c_str(), port_file.c_str());
    }
    std::cout << "oryn-dev-service listening on https://localhost:" << port << "\n" << std::flush;

    pollfd fds[2] = { { fd4, POLLIN, 0 }, { fd6, POLLIN, 0 } };
    for (;;) {
        if (poll(fds, fd6 >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (auto& entry : fds) {
            if (entry.fd < 0 || !(entry.revents & POLLIN))
                continue;
            int client = accept4(entry.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::thread([client, context, &state] {
                try {
                    serve(client, context, state);
                } catch (std::exception const& error) {
                    std::cerr << "oryn-dev-service: " << error.what() << "\n";
                }
            }).detach();
        }
    }
    return 0;
}
