#include "platform/reply_head_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oryn::platform {
namespace {

using Next = ReplyHeadReader::Next;

// Feeds the lines one by one, as the HTTP library would, until the reader
// asks to stop; returns what it asked after the last line it was given.
Next feed(ReplyHeadReader& reader, std::vector<std::string> const& lines)
{
    Next next = Next::Continue;
    for (auto const& line : lines) {
        next = reader.read_line(line);
        if (next != Next::Continue)
            break;
    }
    return next;
}

TEST(ReplyHeadReader, ReadsStatusReasonAndHeadersInOrder)
{
    ReplyHeadReader reader({});
    EXPECT_EQ(feed(reader,
                  { "HTTP/1.1 403 Forbidden Here\r\n", "Content-Type: application/json\r\n", "X-Empty:\r\n",
                      "x-spaced: \t a b \r\n", "no colon at all\r\n", "\r\n" }),
        Next::Continue);
    EXPECT_TRUE(reader.final_head_done());
    auto const& response = reader.response();
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(response.reason, "Forbidden Here");
    EXPECT_EQ(response.headers,
        (HeaderList { { "Content-Type", "application/json" }, { "X-Empty", "" }, { "x-spaced", "a b " } }));
    EXPECT_EQ(response.body, "");
}

TEST(ReplyHeadReader, ReadsTheStatusLineAsReceived)
{
    struct Case {
        std::string line;
        int status;
        std::string reason;
    };
    Case const cases[] {
        { "HTTP/1.1 200 OK\r\n", 200, "OK" },
        { "HTTP/1.1 204\r\n", 204, "" },
        { "HTTP/1.0 299 Fine Indeed\n", 299, "Fine Indeed" },
        { "HTTP/2 404 \r\n", 404, "" },
        { "HTTP/1.1\r\n", 0, "" },
        { "HTTP/1.1 2x0 Odd\r\n", 20, "Odd" },
    };
    for (auto const& c : cases) {
        ReplyHeadReader reader({});
        (void)feed(reader, { c.line, "\r\n" });
        EXPECT_EQ(reader.response().status, c.status) << c.line;
        EXPECT_EQ(reader.response().reason, c.reason) << c.line;
    }
}

// Only the head of the reply that ends the exchange remains: interim replies
// give way to the next head, and a redirect (a 3xx other than 304 with a
// Location) ends the exchange at its head, which the caller follows or not.
TEST(ReplyHeadReader, KeepsOnlyTheHeadThatEndsTheExchange)
{
    struct Case {
        std::vector<std::string> lines;
        Next next;
        bool final_head_done;
        bool redirected;
        int status;
        HeaderList headers;
        std::string location;
    };
    Case const cases[] {
        { { "HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n" }, Next::Continue, false, false, 100,
            { { "X-Early", "1" } }, "" },
        { { "HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "X-Final: 1\r\n", "\r\n" }, Next::Continue,
            true, false, 200, { { "X-Final", "1" } }, "" },
        { { "HTTP/1.1 302 Found\r\n", "location: /next \r\n", "\r\n" }, Next::StopAtRedirect, false, true, 302,
            { { "location", "/next " } }, "/next" },
        // The first Location counts, as libcurl reads it.
        { { "HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 307 Temporary Redirect\r\n", "Location: /a\r\n",
              "Location: /b\r\n", "\r\n" },
            Next::StopAtRedirect, false, true, 307, { { "Location", "/a" }, { "Location", "/b" } }, "/a" },
        { { "HTTP/1.1 304 Not Modified\r\n", "Location: /x\r\n", "\r\n" }, Next::Continue, true, false, 304,
            { { "Location", "/x" } }, "/x" },
        { { "HTTP/1.1 302 Found\r\n", "X-No-Location: 1\r\n", "\r\n" }, Next::Continue, true, false, 302,
            { { "X-No-Location", "1" } }, "" },
        // A Location in an interim head does not make the next head a redirect.
        { { "HTTP/1.1 103 Early Hints\r\n", "Location: /a\r\n", "\r\n", "HTTP/1.1 303 See Other\r\n", "\r\n" },
            Next::Continue, true, false, 303, {}, "" },
    };
    for (auto const& c : cases) {
        ReplyHeadReader reader({});
        EXPECT_EQ(feed(reader, c.lines), c.next) << c.lines.front();
        EXPECT_EQ(reader.final_head_done(), c.final_head_done) << c.lines.front();
        EXPECT_EQ(reader.redirected(), c.redirected) << c.lines.front();
        EXPECT_EQ(reader.response().status, c.status) << c.lines.front();
        EXPECT_EQ(reader.response().headers, c.headers) << c.lines.front();
        EXPECT_EQ(reader.location(), c.location) << c.lines.front();
    }
}

// Lines before the first status line and after the final head (trailers of a
// chunked body) belong to no head.
TEST(ReplyHeadReader, IgnoresLinesOutsideAHead)
{
    ReplyHeadReader reader({});
    (void)feed(reader,
        { "X-Stray: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "X-Head: 1\r\n", "\r\n", "X-Trailer: 1\r\n", "\r\n" });
    EXPECT_TRUE(reader.final_head_done());
    EXPECT_EQ(reader.response().headers, (HeaderList { { "X-Head", "1" } }));
}

TEST(ReplyHeadReader, AHeadOnlyRequestStopsAtTheFinalHeadAndNoSooner)
{
    ReplyHeadReader reader({ .head_only = true });
    EXPECT_EQ(reader.read_line("HTTP/1.1 100 Continue\r\n"), Next::Continue);
    EXPECT_EQ(reader.read_line("\r\n"), Next::Continue);
    EXPECT_FALSE(reader.final_head_done());
    EXPECT_EQ(reader.read_line("HTTP/1.1 200 OK\r\n"), Next::Continue);
    EXPECT_EQ(reader.read_line("Content-Length: 10\r\n"), Next::Continue);
    EXPECT_EQ(reader.read_line("\r\n"), Next::StopAtHead);
    EXPECT_TRUE(reader.final_head_done());
    EXPECT_EQ(reader.response().status, 200);

    // A redirect is no final head, for a head-only request either.
    ReplyHeadReader redirected({ .head_only = true });
    EXPECT_EQ(feed(redirected, { "HTTP/1.1 302 Found\r\n", "Location: /next\r\n", "\r\n" }), Next::StopAtRedirect);
    EXPECT_FALSE(redirected.final_head_done());
    EXPECT_TRUE(redirected.redirected());
}

// The bound applies to the length the final head announces, when it is a
// valid one (any other is left to the bound on the bytes that arrive); a
// redirect's announced body is never read and so never refused.
TEST(ReplyHeadReader, ABodyAnnouncedOverTheBoundIsRefused)
{
    struct Case {
        ReplyHeadOptions options;
        std::vector<std::string> lines;
        Next next;
    };
    std::string const final_status = "HTTP/1.1 200 OK\r\n";
    Case const cases[] {
        { { .max_body = 10 }, { final_status, "Content-Length: 11\r\n", "\r\n" }, Next::RefuseBody },
        { { .max_body = 10 }, { final_status, "content-length: 99999999999\r\n", "\r\n" }, Next::RefuseBody },
        { { .max_body = 10 }, { final_status, "Content-Length: 10\r\n", "\r\n" }, Next::Continue },
        { { .max_body = 10 }, { final_status, "Content-Length: 11 \r\n", "\r\n" }, Next::Continue },
        { { .max_body = 10 }, { final_status, "Content-Length: -11\r\n", "\r\n" }, Next::Continue },
        { { .max_body = 10 }, { final_status, "\r\n" }, Next::Continue },
        { { .max_body = 0 }, { final_status, "Content-Length: 11\r\n", "\r\n" }, Next::Continue },
        { { .max_body = 10 }, { "HTTP/1.1 301 Moved\r\n", "Location: /x\r\n", "Content-Length: 11\r\n", "\r\n" },
            Next::StopAtRedirect },
        { { .head_only = true, .max_body = 10 }, { final_status, "Content-Length: 11\r\n", "\r\n" }, Next::StopAtHead },
    };
    for (auto const& c : cases) {
        ReplyHeadReader reader(c.options);
        EXPECT_EQ(feed(reader, c.lines), c.next) << c.lines[1];
        EXPECT_EQ(reader.final_head_done(), c.next != Next::StopAtRedirect) << c.lines[1];
    }
}

}
}
