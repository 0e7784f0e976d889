#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devsvc {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request exactly as it came off the wire.
struct Request {
    std::string method;
    std::string target; // path and query as sent
    std::string path;
    std::string query; // without the question mark
    std::string version;
    Headers headers; // in the order received, names as spelled
    std::string body; // decoded from chunked transfer when needed
    bool tls = false;
    std::string alpn; // the protocol agreed in the TLS handshake, if any
    std::string alpn_offered; // the client's ALPN list, comma-separated
    std::string tls_version; // e.g. "TLSv1.3"

    std::optional<std::string> header(std::string_view name) const;
};

// A socket, plain or under TLS, read and written whole.
class Connection {
public:
    Connection(int fd, SSL* ssl)
        : m_fd(fd)
        , m_ssl(ssl)
    {
    }
    ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    bool tls() const { return m_ssl != nullptr; }
    // Reads one request; none when the peer closed or sent garbage.
    std::optional<Request> read_request();
    bool write(std::string_view bytes);
    // Ends the connection at once, without a TLS close notification, so that
    // the client sees the transfer cut.
    void cut();

private:
    long read_some(char* buffer, std::size_t size);
    bool fill(); // reads more bytes into m_buffer

    int m_fd;
    SSL* m_ssl;
    std::string m_buffer;
    bool m_closed = false;
};

}
