#include "platform/linux/curl_transport.hpp"

#include "platform/linux/trust_bundle.hpp"
#include "platform/reply_head_reader.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

namespace oryn::platform {

namespace {

constexpr long max_redirects = 10;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderSList = std::unique_ptr<curl_slist, ListDeleter>;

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

bool carries_body(HttpRequest const& request) { return request.method == "POST" || !request.body.empty(); }

// The most body bytes to read; 0: no bound. A reply to HEAD announces the
// length of a body that never comes, so its head is never refused for it.
std::size_t body_bound(HttpRequest const& request) { return request.method == "HEAD" ? 0 : request.max_body; }

// What the callbacks gather of the replies to one request (one per redirect
// hop).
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
    explicit Transfer(HttpRequest const& request)
        : reply { .head = ReplyHeadReader({ .head_only = request.head_only, .max_body = body_bound(request) }),
            .max_body = body_bound(request) }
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

// Where the request goes and how: the protocols, versions and bounds that hold
// for every request.
void set_up_connection(Transfer& transfer, HttpRequest const& request)
{
    CURL* curl = transfer.handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error_text);
    // The service's requests carry a password, a token or a recording: a
    // redirect must not take them out of TLS.
    char const* protocols = request.trust == Trust::BuiltIn ? "https" : "https,http";
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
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
HeaderSList header_lines(HttpRequest const& request)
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
    if (carries_body(request) && !has_header(request.headers, "Content-Type"))
        append("Content-Type:");
    return list;
}

// What is sent: the method, the header lines and the body.
void set_up_message(Transfer& transfer, HttpRequest const& request)
{
    CURL* curl = transfer.handle.get();
    transfer.header_lines = header_lines(request);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer.header_lines.get());
    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (carries_body(request)) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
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
    Transfer transfer(request);
    if (!transfer.handle)
        return transport_error(TransportFailure::Other, "curl_easy_init failed");
    set_up_connection(transfer, request);
    set_up_trust(transfer);
    set_up_message(transfer, request);
    set_up_reply(transfer);
    return outcome(transfer, curl_easy_perform(transfer.handle.get()));
}

}
