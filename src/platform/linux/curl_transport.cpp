#include "platform/linux/curl_transport.hpp"

#include "platform/linux/trust_bundle.hpp"
#include "platform/reply_head_reader.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace oryn::platform {

namespace {

constexpr int max_redirects = 10;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderSList = std::unique_ptr<curl_slist, ListDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, TextDeleter>;

bool has_header(HeaderList const& headers, std::string_view name)
{
    return std::any_of(
        headers.begin(), headers.end(), [&](auto const& header) { return same_header_name(header.first, name); });
}

// RFC 9110 token characters.
bool valid_header_name(std::string_view name)
{
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || extra.find(c) != std::string_view::npos;
    });
}

// Visible characters, blanks, tabs and bytes above 0x7F; never CR, LF or NUL.
bool valid_header_value(std::string_view value)
{
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

std::unexpected<TransportError> transport_error(TransportFailure kind, std::string detail)
{
    return std::unexpected(TransportError { kind, std::move(detail) });
}

// A header that could not be sent as given, or would smuggle in lines of its
// own, fails the request before anything goes out.
Result<void, TransportError> check_header_fields(HeaderList const& headers)
{
    for (auto const& [name, value] : headers) {
        if (!valid_header_name(name))
            return transport_error(TransportFailure::Request, "invalid HTTP header name");
        if (!valid_header_value(value))
            return transport_error(TransportFailure::Request, "invalid HTTP header value for " + name);
    }
    return {};
}

// One request as it goes out on one hop of its redirects: the first hop is
// the request as given; a redirect may change the URL, and turn the method
// into a GET without the body.
struct Hop {
    std::string url;
    std::string method;
    HeaderList headers;
    // The request's body, or none once a redirect has dropped it.
    std::string const* body = nullptr;

    bool carries_body() const { return method == "POST" || (body && !body->empty()); }
};

// The most body bytes to read; 0: no bound. A reply to HEAD announces the
// length of a body that never comes, so its head is never refused for it.
std::size_t body_bound(HttpRequest const& request, Hop const& hop)
{
    return hop.method == "HEAD" ? 0 : request.max_body;
}

// What the callbacks gather of the replies on one hop of a request.
struct ReplyState {
    ReplyHeadReader head;
    std::size_t max_body = 0; // 0: no bound
    bool too_large = false;
    std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& state = *static_cast<ReplyState*>(user);
    // Returning less than was given makes libcurl stop here.
    switch (state.head.read_line({ data, size * count })) {
    case ReplyHeadReader::Next::Continue:
        return size * count;
    case ReplyHeadReader::Next::StopAtHead:
    case ReplyHeadReader::Next::StopAtRedirect:
        return 0;
    case ReplyHeadReader::Next::RefuseBody:
        state.too_large = true;
        return 0;
    }
    return 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& state = *static_cast<ReplyState*>(user);
    std::size_t bytes = size * count;
    // Refusing the bytes ends the transfer: nothing more of the body is read.
    if (state.max_body && bytes > state.max_body - state.body.size()) {
        state.too_large = true;
        state.body.clear();
        return 0;
    }
    state.body.append(data, bytes);
    return bytes;
}

TransportFailure failure_kind(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return TransportFailure::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return TransportFailure::Tls;
    case CURLE_OPERATION_TIMEDOUT:
        return TransportFailure::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
        return TransportFailure::TooManyRedirects;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
        return TransportFailure::Request;
    default:
        return TransportFailure::Other;
    }
}

// Called by libcurl with each new TLS context, before its handshake.
CURLcode on_ssl_context(CURL*, void* context, void* user)
{
    auto* ssl_context = static_cast<SSL_CTX*>(context);
    if (*static_cast<Trust const*>(user) == Trust::BuiltIn) {
        X509_STORE* store = built_in_trust_store();
        if (!store || X509_STORE_up_ref(store) != 1)
            return CURLE_SSL_CACERT_BADFILE;
        // The context takes over the reference and releases it when freed.
        SSL_CTX_set_cert_store(ssl_context, store);
        return CURLE_OK;
    }
    // The system's store, as libcurl loaded it, plus this build's extra CA.
    X509_STORE* store = SSL_CTX_get_cert_store(ssl_context);
    for (X509* anchor : extra_trust_anchors())
        X509_STORE_add_cert(store, anchor);
    ERR_clear_error();
    return CURLE_OK;
}

// One request's transfer: the easy handle and everything libcurl keeps a
// pointer to until curl_easy_perform returns, held together so that none of it
// can go before the handle is done with it.
struct Transfer {
    Transfer(HttpRequest const& request, Hop const& hop)
        : reply { .head = ReplyHeadReader({ .head_only = request.head_only, .max_body = body_bound(request, hop) }),
            .max_body = body_bound(request, hop) }
        , trust(request.trust)
    {
    }
    Transfer(Transfer const&) = delete;
    Transfer& operator=(Transfer const&) = delete;

    EasyHandle handle { curl_easy_init() };
    HeaderSList header_lines;
    char error_text[CURL_ERROR_SIZE] = {};
    ReplyState reply;
    Trust trust;
    curl_blob bundle_blob {};
};

// Where the hop goes and how: the protocol, versions and bounds that hold for
// every request. `timeout` is what is left of the request's total time-out
// (0: none).
void set_up_connection(
    Transfer& transfer, HttpRequest const& request, Hop const& hop, std::chrono::milliseconds timeout)
{
    CURL* curl = transfer.handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error_text);
    // Every request carries a password, a token, a recording or a package that
    // is about to be installed: none of it goes outside TLS.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Redirects are followed here, hop by hop, where each target can be
    // checked before anything is sent to it (follow_redirect below).
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    if (request.connect_timeout.count() > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    if (request.stall_timeout.count() > 0) {
        // Less than one byte a second over the whole span: nothing moved.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    }
}

// The certificates the connection trusts. The trust set is parsed once and
// the parsed store handed to each new TLS context, instead of having libcurl
// parse the whole bundle again for every connection. A libcurl built on
// another TLS library refuses the callback; the bundle itself is then passed
// in.
void set_up_trust(Transfer& transfer)
{
    CURL* curl = transfer.handle.get();
    bool shared_store = curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &transfer.trust) == CURLE_OK;
    if (transfer.trust != Trust::BuiltIn)
        return;
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    if (!shared_store) {
        auto bundle = built_in_trust_bundle();
        transfer.bundle_blob.data = const_cast<char*>(bundle.data());
        transfer.bundle_blob.len = bundle.size();
        transfer.bundle_blob.flags = CURL_BLOB_NOCOPY;
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &transfer.bundle_blob);
    }
}

// The header lines sent: the request's own headers in its order, then Accept,
// then lines that stop libcurl from adding headers of its own.
HeaderSList header_lines(Hop const& request)
{
    curl_slist* raw_list = nullptr;
    HeaderSList list;
    auto append = [&](std::string const& line) {
        raw_list = curl_slist_append(raw_list, line.c_str());
        (void)list.release();
        list.reset(raw_list);
    };
    for (auto const& [name, value] : request.headers)
        append(value.empty() ? name + ";" : name + ": " + value);
    if (!has_header(request.headers, "Accept"))
        append("Accept: */*");
    append("Expect:");
    if (request.carries_body() && !has_header(request.headers, "Content-Type"))
        append("Content-Type:");
    return list;
}

// What is sent: the method, the header lines and the body.
void set_up_message(Transfer& transfer, Hop const& hop)
{
    CURL* curl = transfer.handle.get();
    transfer.header_lines = header_lines(hop);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.header_lines.get());
    if (hop.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (hop.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (hop.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        if (hop.carries_body()) {
            static std::string const none;
            std::string const& body = hop.body ? *hop.body : none;
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        }
    }
}

// How the replies are read: each head line by the head reader, the final body
// within its bound.
void set_up_reply(Transfer& transfer)
{
    CURL* curl = transfer.handle.get();
    // A proxy's answer to CONNECT is no reply of the server: seen by on_header
    // it would count as the final head and hide a failure behind it.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer.reply);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer.reply);
}

// The origin of a URL: its scheme, host and port (the scheme's default port
// when none is written), each as libcurl reads it.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(Origin const& other) const
    {
        // Host names compare without regard to ASCII case; libcurl already
        // gives the scheme in lower case.
        return scheme == other.scheme && same_header_name(host, other.host) && port == other.port;
    }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK)
        return std::nullopt;
    CurlText text(raw);
    return std::string(text.get());
}

std::optional<Origin> origin_of(CURLU* url)
{
    auto scheme = url_part(url, CURLUPART_SCHEME);
    auto host = url_part(url, CURLUPART_HOST);
    auto port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return Origin { std::move(*scheme), std::move(*host), std::move(*port) };
}

UrlHandle parse_url(std::string const& text)
{
    UrlHandle url(curl_url());
    // Any scheme is read, so that a redirect elsewhere than HTTPS is refused
    // by name rather than as a URL that could not be read.
    if (url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        url.reset();
    return url;
}

// Request headers that describe a body; they go when the body does.
bool describes_body(std::string_view name)
{
    return same_header_name(name, "Content-Type") || same_header_name(name, "Content-Encoding")
        || same_header_name(name, "Content-Language") || same_header_name(name, "Content-Location");
}

// The hop a redirect leads to, or why it is not followed. The target must be
// HTTPS, and within the request's origin unless the request allows any. The
// method changes as HTTP clients change it: 303 turns any method but HEAD into
// a GET, 301 and 302 turn a POST into one, each without its body; every other
// redirect (307, 308 above all) sends the same request again.
Result<Hop, TransportError> follow_redirect(
    HttpRequest const& request, Origin const& origin, Hop const& hop, int status, std::string_view location)
{
    auto refused = [](std::string why) {
        return transport_error(TransportFailure::RedirectRefused, "Redirect refused: " + std::move(why));
    };
    UrlHandle url = parse_url(hop.url);
    // Relative references resolve against the URL of the hop that answered,
    // with the characters a Location may carry unencoded encoded as libcurl
    // does when it follows them itself.
    if (!url
        || curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(),
               CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE)
            != CURLUE_OK)
        return refused("the target " + std::string(location) + " is not a URL");
    auto target = url_part(url.get(), CURLUPART_URL);
    if (!target)
        return refused("the target " + std::string(location) + " is not a URL");
    if (url_part(url.get(), CURLUPART_SCHEME) != "https")
        return refused("the target " + *target + " is not an https URL");
    auto target_origin = origin_of(url.get());
    if (!target_origin)
        return refused("the target " + *target + " is not a URL");
    bool same_origin = *target_origin == origin;
    if (request.redirects == RedirectScope::SameOrigin && !same_origin)
        return refused("the target " + *target + " leaves the origin of the request");

    Hop next { .url = std::move(*target), .method = hop.method, .headers = hop.headers, .body = hop.body };
    bool to_get = (status == 303 && hop.method != "GET" && hop.method != "HEAD")
        || ((status == 301 || status == 302) && hop.method == "POST");
    if (to_get) {
        next.method = "GET";
        next.body = nullptr;
        std::erase_if(next.headers, [](auto const& header) { return describes_body(header.first); });
    }
    // A credential never goes along to another origin, as libcurl keeps it
    // from another host when it follows a redirect itself.
    if (!same_origin)
        std::erase_if(next.headers, [](auto const& header) {
            return same_header_name(header.first, "Authorization") || same_header_name(header.first, "Cookie");
        });
    return next;
}

// The outcome of a performed transfer. A failure before the final head is a
// transport failure; once that head has arrived the reply stands, its body
// marked incomplete when it did not come whole or was refused for its size.
Result<HttpResponse, TransportError> outcome(Transfer& transfer, CURLcode code)
{
    ReplyState& reply = transfer.reply;
    if (code != CURLE_OK && !reply.head.final_head_done()) {
        std::string detail = curl_easy_strerror(code);
        if (transfer.error_text[0])
            detail += std::string(": ") + transfer.error_text;
        return transport_error(failure_kind(code), std::move(detail));
    }
    HttpResponse response = reply.head.take_response();
    if (code == CURLE_OK) {
        response.body = std::move(reply.body);
    } else {
        response.body_complete = false;
        response.body_too_large = reply.too_large;
    }
    return response;
}

}

CurlTransport::CurlTransport()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse, TransportError> CurlTransport::send(HttpRequest const& request)
{
    if (auto checked = check_header_fields(request.headers); !checked)
        return std::unexpected(std::move(checked.error()));
    // A URL that cannot be read has no origin; libcurl then reports it as it
    // reports any unusable URL, and no redirect can be followed from it.
    UrlHandle first_url = parse_url(request.url);
    std::optional<Origin> origin = first_url ? origin_of(first_url.get()) : std::nullopt;

    using Clock = std::chrono::steady_clock;
    bool timed = request.timeout.count() > 0;
    auto deadline = Clock::now() + request.timeout;
    Hop hop { .url = request.url, .method = request.method, .headers = request.headers, .body = &request.body };
    for (int redirects = 0;; ++redirects) {
        // The total time-out spans every hop: each gets what is left of it.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (timed && left.count() <= 0)
            return transport_error(TransportFailure::Timeout,
                "Timeout was reached: the time-out of " + std::to_string(request.timeout.count())
                    + " ms ran out between redirects");
        Transfer transfer(request, hop);
        if (!transfer.handle)
            return transport_error(TransportFailure::Other, "curl_easy_init failed");
        set_up_connection(transfer, request, hop, timed ? left : std::chrono::milliseconds(0));
        set_up_trust(transfer);
        set_up_message(transfer, hop);
        set_up_reply(transfer);
        CURLcode code = curl_easy_perform(transfer.handle.get());
        if (!transfer.reply.head.redirected())
            return outcome(transfer, code);

        if (redirects == max_redirects)
            return transport_error(TransportFailure::TooManyRedirects,
                std::string(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)) + ": Maximum ("
                    + std::to_string(max_redirects) + ") redirects followed");
        auto const& head = transfer.reply.head;
        if (!origin)
            return transport_error(TransportFailure::RedirectRefused, "Redirect refused: no origin to follow it from");
        auto next = follow_redirect(request, *origin, hop, head.response().status, head.location());
        if (!next)
            return std::unexpected(std::move(next.error()));
        hop = std::move(*next);
    }
}

}
