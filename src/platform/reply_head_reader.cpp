#include "platform/reply_head_reader.hpp"

#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace oryn::platform {

namespace {

// The announced length of a body, when the head holds a valid one.
std::optional<std::size_t> content_length(HeaderList const& headers)
{
    for (auto const& [name, value] : headers) {
        if (!same_header_name(name, "Content-Length"))
            continue;
        std::size_t length = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size())
            return length;
    }
    return std::nullopt;
}

}

ReplyHeadReader::ReplyHeadReader(ReplyHeadOptions options)
    : m_options(options)
{
}

ReplyHeadReader::Next ReplyHeadReader::read_line(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/"))
        start_head(line);
    else if (line.empty())
        return end_head();
    else if (m_in_head)
        add_header(line);
    return Next::Continue;
}

// A status line begins a new head, which replaces whatever came before it.
void ReplyHeadReader::start_head(std::string_view status_line)
{
    m_in_head = true;
    m_redirected = false;
    m_location.reset();
    m_response.headers.clear();
    m_response.reason.clear();
    m_response.status = 0;
    auto first = status_line.find(' ');
    if (first == std::string_view::npos)
        return;
    // The three characters after the version, their digits read in order: a
    // malformed code yields some number below 1000 rather than a failure.
    int status = 0;
    for (char c : status_line.substr(first + 1, 3))
        status = std::isdigit(static_cast<unsigned char>(c)) ? status * 10 + (c - '0') : status;
    m_response.status = status;
    auto second = status_line.find(' ', first + 1);
    if (second != std::string_view::npos)
        m_response.reason = std::string(status_line.substr(second + 1));
}

// The blank line after a head: an interim head gives way to the next one; a
// redirect's ends the exchange; any other is the final reply's.
ReplyHeadReader::Next ReplyHeadReader::end_head()
{
    if (!m_in_head)
        return Next::Continue;
    m_in_head = false;
    int status = m_response.status;
    if (status >= 100 && status < 200)
        return Next::Continue;
    if (status >= 300 && status < 400 && status != 304 && m_location) {
        m_redirected = true;
        return Next::StopAtRedirect;
    }
    m_final_head_done = true;
    if (m_options.head_only)
        return Next::StopAtHead;
    // A body announced as too long is refused before any of it is read.
    if (auto length = content_length(m_response.headers); m_options.max_body && length && *length > m_options.max_body)
        return Next::RefuseBody;
    return Next::Continue;
}

void ReplyHeadReader::add_header(std::string_view line)
{
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    auto name = line.substr(0, colon);
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    if (same_header_name(name, "Location") && !m_location) {
        auto location = value;
        while (!location.empty() && (location.back() == ' ' || location.back() == '\t'))
            location.remove_suffix(1);
        m_location = std::string(location);
    }
    m_response.headers.emplace_back(std::string(name), std::string(value));
}

}
