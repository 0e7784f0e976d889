/*
 * Reads HTTP/1.1 requests from one client connection, over plain TCP or over an OpenSSL session
 * when m_ssl is set. read_request gathers bytes in m_buffer through fill, checks head limits while
 * the head is still arriving, splits the request line and header fields, then reads a chunked or
 * Content-Length body. Bytes past one request stay in m_buffer for the next call. write sends
 * everything or reports failure, drain discards pending input under a timeout, and cut shuts the
 * socket so the destructor skips the TLS close notice.
 */
#include "http_connection.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace devsvc {

namespace {

// 256 << 20 is 268435456 bytes (256 MiB); it caps request bodies and the amount drain discards.
constexpr std::size_t max_body = 256u << 20;

// Case-insensitive comparison for header names and values; the cast to unsigned char keeps tolower
// defined for bytes above 127.
bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Strips only spaces and tabs, the whitespace allowed around a header value.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}

// Returns the first matching field when a name repeats; names match regardless of case.
std::optional<std::string> Request::header(std::string_view name) const
{
    for (auto const& [key, value] : headers)
        if (iequals(key, name))
            return value;
    return std::nullopt;
}

// SSL_shutdown sends the TLS close notice only when the connection was not cut, since cut already
// shut the socket down.
Connection::~Connection()
{
    if (m_ssl) {
        if (!m_closed)
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
    }
    ::close(m_fd);
}

// End of stream and errors both map to -1, so callers treat a closed peer and a failed read alike.
long Connection::read_some(char* buffer, std::size_t size)
{
    if (m_ssl) {
        int n = SSL_read(m_ssl, buffer, static_cast<int>(size));
        return n > 0 ? n : -1;
    }
    auto n = ::recv(m_fd, buffer, size, 0);
    return n > 0 ? static_cast<long>(n) : -1;
}

// Appends at most one 16384-byte read to m_buffer; false means the peer closed or the read failed.
bool Connection::fill()
{
    char chunk[16384];
    long n = read_some(chunk, sizeof chunk);
    if (n <= 0)
        return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// Loops because send and SSL_write may take only part of the data; SSL_write takes an int length,
// so each call is capped at 1 MiB, and MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
bool Connection::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        long n;
        if (m_ssl) {
            int w = SSL_write(m_ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            n = w > 0 ? w : -1;
        } else {
            auto w = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            n = w > 0 ? static_cast<long>(w) : -1;
        }
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Connection::drain()
{
    // A 2-second receive timeout ends the loop when the peer goes quiet.
    timeval wait { .tv_sec = 2, .tv_usec = 0 };
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char chunk[16384];
    std::size_t dropped = 0;
    // The count advances by the full chunk size on every read, so at most 268435456 / 16384 =
    // 16384 reads happen.
    while (dropped < max_body && read_some(chunk, sizeof chunk) > 0)
        dropped += sizeof chunk;
}

void Connection::cut()
{
    // Marking the connection closed makes the destructor skip SSL_shutdown on a socket that is
    // already down.
    m_closed = true;
    ::shutdown(m_fd, SHUT_RDWR);
}

// Whether the head read so far (all of it when `end` is npos) keeps to the
// bounds: each line, its CRLF included, and the whole head.
std::optional<ReadFailure> head_bound_broken(std::string_view buffer, std::size_t end)
{
    // With end found, the head runs through the CRLF that ends the last field, leaving out the
    // blank line: for "GET / HTTP/1.1\r\n\r\n", end is 14 and the head is the 16-byte first line.
    std::string_view head = buffer.substr(0, end == std::string_view::npos ? buffer.size() : end + 2);
    if (head.size() > max_head)
        return ReadFailure::HeadTooLarge;
    bool first = true;
    while (!head.empty()) {
        auto line_end = head.find("\r\n");
        // An unterminated tail counts at its current length, so a line that is still arriving but
        // already too long fails before more is read.
        std::size_t length = line_end == std::string_view::npos ? head.size() : line_end + 2;
        if (length > max_head_line)
            return first ? ReadFailure::RequestLineTooLong : ReadFailure::HeadTooLarge;
        head.remove_prefix(length);
        first = false;
    }
    return std::nullopt;
}

std::expected<Request, ReadFailure> Connection::read_request()
{
    auto closed = std::unexpected(ReadFailure::Closed);
    std::size_t end;
    // The bounds are checked before each fill, so a client that never ends its head is refused
    // once a limit is crossed, instead of growing m_buffer without end.
    while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
        if (auto broken = head_bound_broken(m_buffer, end))
            return std::unexpected(*broken);
        if (!fill())
            return closed;
    }
    // Checked again on the finished head, since the last fill may have completed the head and an
    // oversized line in the same read.
    if (auto broken = head_bound_broken(m_buffer, end))
        return std::unexpected(*broken);
    std::string head = m_buffer.substr(0, end);
    // Drops the head and its blank line; anything after it is the body or a following request.
    m_buffer.erase(0, end + 4);

    Request request;
    request.tls = tls();
    if (m_ssl) {
        unsigned char const* alpn = nullptr;
        unsigned alpn_size = 0;
        SSL_get0_alpn_selected(m_ssl, &alpn, &alpn_size);
        if (alpn)
            request.alpn.assign(reinterpret_cast<char const*>(alpn), alpn_size);
        request.tls_version = SSL_get_version(m_ssl);
    }
    std::size_t line_end = head.find("\r\n");
    std::string_view line = std::string_view(head).substr(0, line_end);
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    // Needs two distinct spaces; find and rfind let the target itself hold spaces, so "GET /a b
    // HTTP/1.1" gives the target "/a b". A malformed line is reported as Closed.
    if (sp1 == std::string_view::npos || sp2 == sp1)
        return closed;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = line.substr(sp2 + 1);
    // Splits on the first '?'; with no '?', the whole target is the path and query stays empty.
    auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos)
        request.query = request.target.substr(question + 1);

    // Header fields start after the request line's CRLF.
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t next = head.find("\r\n", pos);
        if (next == std::string::npos)
            next = head.size();
        std::string_view field = std::string_view(head).substr(pos, next - pos);
        auto colon = field.find(':');
        // A field without a colon ends the request as Closed.
        if (colon == std::string_view::npos)
            return closed;
        request.headers.emplace_back(std::string(field.substr(0, colon)), std::string(trim(field.substr(colon + 1))));
        pos = next + 2;
    }

    // Clients that wait for 100 Continue send no body until it arrives, so it must be written
    // before the body is read.
    if (auto expect = request.header("Expect"); expect && iequals(*expect, "100-continue"))
        write("HTTP/1.1 100 Continue\r\n\r\n");

    // A chunked encoding takes precedence over any Content-Length.
    if (auto encoding = request.header("Transfer-Encoding"); encoding && iequals(*encoding, "chunked")) {
        for (;;) {
            std::size_t size_end;
            while ((size_end = m_buffer.find("\r\n")) == std::string::npos)
                if (!fill())
                    return closed;
            // strtoul reads hex digits and stops at the first other character, so "1a;ext" gives
            // 26.
            std::size_t size = std::strtoul(m_buffer.substr(0, size_end).c_str(), nullptr, 16);
            m_buffer.erase(0, size_end + 2);
            // Testing size alone first keeps the sum below it from overflowing; both tests hold
            // the total to max_body.
            if (size > max_body || request.body.size() + size > max_body)
                return closed;
            // Waits for the chunk data plus the CRLF that follows it.
            while (m_buffer.size() < size + 2)
                if (!fill())
                    return closed;
            request.body.append(m_buffer, 0, size);
            m_buffer.erase(0, size + 2);
            // A zero-size chunk ends the body; its CRLF has already been erased above.
            if (size == 0)
                break;
        }
    } else if (auto length = request.header("Content-Length")) {
        // A value with no leading digits parses as 0, giving an empty body.
        std::size_t size = std::strtoul(length->c_str(), nullptr, 10);
        if (size > max_body)
            return closed;
        while (m_buffer.size() < size)
            if (!fill())
                return closed;
        request.body = m_buffer.substr(0, size);
        m_buffer.erase(0, size);
    }
    return request;
}

}
