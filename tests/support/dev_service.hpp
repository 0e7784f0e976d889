/*
 * Runs the dev service as a child process for one test and talks to its control API. The
 * constructor forks and execs the executable with port 0 and a port file, then polls that file
 * until the service writes the port it bound. url() reports HTTPS on that port, and control()
 * sends plain HTTP to the same port on loopback. script, serve_file, the gate calls and requests
 * each make one control request on a new connection. The destructor sends SIGTERM and reaps the
 * child.
 */
#pragma once

// Starts tools/dev-service for one test on a free port and drives its control
// API over plain HTTP on loopback. Header-only; needs nlohmann/json.

#include "core/base64url.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oryn::testing {

// A loopback port that nothing listens on (it was free a moment ago).
inline int closed_port()
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; once the
    // socket closes nothing listens there, though another process may take it later.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One request as the service recorded it.
struct RecordedRequest {
    std::string method;
    std::string target;
    std::string path;
    std::string query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Names compare case-insensitively, as HTTP header names do; the first match wins, and nullopt
    // means no such header.
    std::optional<std::string> header(std::string_view name) const
    {
        for (auto const& [key, value] : headers)
            if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                    return std::tolower(a) == std::tolower(b);
                }))
                return value;
        return std::nullopt;
    }
};

class DevService {
public:
    struct Options {
        std::string executable; // ORYN_DEV_SERVICE_EXE
        std::string cert; // empty: the service's default certificate
        std::string key;
        std::vector<std::string> extra_args;
    };

    explicit DevService(Options options)
    {
        auto port_file = (m_dir / "port").string();
        std::vector<std::string> args { options.executable, "--port", "0", "--port-file", port_file };
        // Cert and key go to the service only when cert is set; a key given alone is dropped.
        if (!options.cert.empty())
            args.insert(args.end(), { "--cert", options.cert, "--key", options.key });
        args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            // The pointers point into the child's own copy of args, which stays alive until execv
            // replaces the process.
            std::vector<char*> argv;
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            // Only the child's standard output is silenced; its standard error still reaches the
            // test's.
            std::freopen("/dev/null", "w", stdout);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Up to 500 tries of 10 ms each, about five seconds; a missing or still empty file reads
        // as port 0, and the loop tries again.
        for (int i = 0; i < 500 && m_port == 0; ++i) {
            std::ifstream in(port_file);
            if (!(in >> m_port))
                m_port = 0;
            if (m_port == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_port == 0)
            throw std::runtime_error("oryn-dev-service did not start");
    }

    ~DevService()
    {
        // Only a real child pid is signalled and then waited for, so no zombie is left behind.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    DevService(DevService const&) = delete;
    DevService& operator=(DevService const&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "https://localhost:" + std::to_string(m_port); }

    // Queues one scripted reply: a JSON object that the first request matching
    // its "path" and "method" (each where given) gets, once. Its other fields
    // are read by ServiceState::service in tools/dev-service/service_state.cpp.
    void script(nlohmann::json const& reply) { control("POST", "/_control/replies", reply.dump()); }
    void serve_file(
        std::string const& path, std::string const& bytes, std::string const& type = "application/octet-stream")
    {
        // Path and type go into the query as given, without escaping; the bytes are the request
        // body.
        control("PUT", "/_control/files?path=" + path + "&type=" + type, bytes);
    }
    void clear_requests() { control("DELETE", "/_control/requests", ""); }
    // Lets the replies held at this gate (a script's "gate_before_head" or
    // "gate_before_body") go on, and every later one pass it.
    void open_gate(std::string const& name)
    {
        control("POST", "/_control/gates", nlohmann::json { { "open", name } }.dump());
    }
    // How many replies wait at this gate now.
    std::size_t waiting_at(std::string const& name)
    {
        // The reply's waiting array holds one gate name per held reply, so counting the name gives
        // the number held at that gate.
        auto gates = nlohmann::json::parse(control("GET", "/_control/gates", ""));
        return static_cast<std::size_t>(std::count(gates["waiting"].begin(), gates["waiting"].end(), name));
    }

    std::vector<RecordedRequest> requests()
    {
        auto log = nlohmann::json::parse(control("GET", "/_control/requests", ""));
        std::vector<RecordedRequest> out;
        for (auto const& entry : log) {
            RecordedRequest request;
            request.method = entry["method"];
            request.target = entry["target"];
            request.path = entry["path"];
            request.query = entry["query"];
            for (auto const& pair : entry["headers"])
                request.headers.emplace_back(pair[0], pair[1]);
            // A body that fails to decode becomes empty.
            request.body = base64_decode(entry["body_base64"].get<std::string>()).value_or(std::string());
            out.push_back(std::move(request));
        }
        return out;
    }

    // One plain-HTTP request to the control API; returns the reply body.
    std::string control(std::string const& method, std::string const& target, std::string const& body)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot reach oryn-dev-service");
        }
        // Content-Length is sent even for an empty body, and Connection: close makes the service
        // end the connection after replying, which is what ends the read loop below.
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        for (std::size_t sent = 0; sent < request.size();) {
            // send may write only part of the request, so the loop resumes at the offset.
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and on error the
            // loop stops and reads whatever reply came.
            auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        std::string reply;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        auto end = reply.find("\r\n\r\n");
        // Only a status of exactly 200 passes; a 404 reply, for example, throws with its first 200
        // characters. The body is everything after the first blank line.
        if (reply.compare(0, 12, "HTTP/1.1 200") != 0 || end == std::string::npos)
            throw std::runtime_error("control request failed: " + reply.substr(0, 200));
        return reply.substr(end + 4);
    }

private:
    TempDir m_dir { "oryn-dev-service" };
    pid_t m_pid = -1;
    // Zero means the port is not known yet, which is what keeps the constructor's poll going.
    int m_port = 0;
};

}
