#pragma once

// Plain TCP listeners on loopback for tests that need a peer other than the
// dev service: one that serves each connection with a given function, and one
// that only keeps whatever reaches it. Header-only.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace oryn::testing {

// A TCP listener on a free loopback port. Its thread accepts one connection at
// a time, hands it to `serve` and closes it, until the listener is stopped.
class LoopbackListener {
public:
    explicit LoopbackListener(std::function<void(int client)> serve)
        : m_serve(std::move(serve))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 8) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no listener on loopback: " << std::strerror(errno);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { accept_until_stopped(); });
    }

    ~LoopbackListener()
    {
        stop();
        ::close(m_fd);
    }

    LoopbackListener(LoopbackListener const&) = delete;
    LoopbackListener& operator=(LoopbackListener const&) = delete;

    std::string http_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Whether the connection being served should end early.
    bool stopping() const { return m_stop; }

    // Accepts no more and waits for the connection being served, if any.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void accept_until_stopped()
    {
        while (!m_stop) {
            pollfd ready { m_fd, POLLIN, 0 };
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            m_serve(client);
            ::close(client);
        }
    }

    std::function<void(int client)> m_serve;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// A plain-text listener on loopback that keeps whatever reaches it.
class CleartextListener {
public:
    std::string url(std::string_view path) const { return m_listener.http_url() + std::string(path); }

    // Everything received; the listener takes no more once asked.
    std::string received()
    {
        m_listener.stop();
        return m_received;
    }

private:
    void keep(int client)
    {
        pollfd data { client, POLLIN, 0 };
        char buffer[4096];
        ssize_t got = 0;
        while (::poll(&data, 1, 300) > 0 && (got = ::read(client, buffer, sizeof buffer)) > 0)
            m_received += std::string(buffer, static_cast<std::size_t>(got));
    }

    std::string m_received;
    // Last, so that its thread is stopped before what it writes to goes.
    LoopbackListener m_listener { [this](int client) { keep(client); } };
};

}
