#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <expected>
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

// Why no request could be read.
enum class ReadFailure {
    // The peer closed the connection, or sent what is no HTTP request.
    Closed,
    // The request line was longer than front servers take (nginx answers 414).
    RequestLineTooLong,
    // A header line, or the head as a whole, was longer than front servers
    // take (431).
    HeadTooLarge,
};

// The bounds on a request head, as common front servers have them (nginx's
// default buffers): 8 KiB a line, its line break included, and 32 KiB for the
// whole head.
inline constexpr std::size_t max_head_line = 8 << 10;
inline constexpr std::size_t max_head = 32 << 10;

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
    // Reads one request.
    std::expected<Request, ReadFailure> read_request();
    bool write(std::string_view bytes);
    // Reads and drops whatever the peer still sends, until it stops for a
    // while or closes, so that an answer given before the whole request was
    // read reaches it instead of being lost to a reset connection.
    void drain();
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
