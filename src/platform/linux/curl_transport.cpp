#include "platform/linux/curl_transport.hpp"

#include "platform/linux/trust_bundle.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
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

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool has_header(HeaderList const& headers, std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(), [&](auto const& header) { return iequals(header.first, name); });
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

// What the header callback has seen of the replies to one request (one per
// redirect hop).
struct ReplyState {
    HttpResponse response;
    bool in_head = false;
    bool final_head_done = false; // the head of the reply that is not followed
    bool saw_location = false;
    bool head_only = false;
    std::size_t max_body = 0; // 0: no bound
    bool too_large = false;
    std::string body;
};

// The announced length of a body, when the head holds a valid one.
std::optional<std::size_t> content_length(HeaderList const& headers)
{
    for (auto const& [name, value] : headers) {
        if (!iequals(name, "Content-Length"))
            continue;
        std::size_t length = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size())
            return length;
    }
    return std::nullopt;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& state = *static_cast<ReplyState*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        state.in_head = true;
        state.saw_location = false;
        state.response.headers.clear();
        state.response.reason.clear();
        state.response.status = 0;
        auto first = line.find(' ');
        if (first != std::string_view::npos) {
            auto code = line.substr(first + 1, 3);
            int status = 0;
            for (char c : code)
                status = std::isdigit(static_cast<unsigned char>(c)) ? status * 10 + (c - '0') : status;
            state.response.status = status;
            auto second = line.find(' ', first + 1);
            if (second != std::string_view::npos)
                state.response.reason = std::string(line.substr(second + 1));
        }
    } else if (line.empty()) {
        if (state.in_head) {
            state.in_head = false;
            int status = state.response.status;
            bool interim = status >= 100 && status < 200;
            bool followed = status >= 300 && status < 400 && status != 304 && state.saw_location;
            if (!interim && !followed) {
                state.final_head_done = true;
                // Returning less than was given makes libcurl stop here.
                if (state.head_only)
                    return 0;
                // A body announced as too long is refused before any of it is read.
                if (auto length = content_length(state.response.headers);
                    state.max_body && length && *length > state.max_body) {
                    state.too_large = true;
                    return 0;
                }
            }
        }
    } else if (state.in_head) {
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            auto name = line.substr(0, colon);
            auto value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            if (iequals(name, "Location"))
                state.saw_location = true;
            state.response.headers.emplace_back(std::string(name), std::string(value));
        }
    }
    return size * count;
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

std::unexpected<TransportError> transport_error(TransportFailure kind, std::string detail)
{
    return std::unexpected(TransportError { kind, std::move(detail) });
}

}

CurlTransport::CurlTransport()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse, TransportError> CurlTransport::send(HttpRequest const& request)
{
    for (auto const& [name, value] : request.headers) {
        if (!valid_header_name(name))
            return transport_error(TransportFailure::Request, "invalid HTTP header name");
        if (!valid_header_value(value))
            return transport_error(TransportFailure::Request, "invalid HTTP header value for " + name);
    }

    EasyHandle handle(curl_easy_init());
    if (!handle)
        return transport_error(TransportFailure::Other, "curl_easy_init failed");
    CURL* curl = handle.get();

    // The request's own headers in its order, then Accept, then lines that stop
    // libcurl from adding headers of its own.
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
    bool has_body = request.method == "POST" || !request.body.empty();
    if (has_body && !has_header(request.headers, "Content-Type"))
        append("Content-Type:");

    char error_text[CURL_ERROR_SIZE] = {};
    ReplyState state;
    state.head_only = request.head_only;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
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
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    // A proxy's answer to CONNECT is no reply of the server: seen by on_header
    // it would count as the final head and hide a failure behind it.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);

    // The trust set is parsed once and the parsed store handed to each new
    // TLS context, instead of having libcurl parse the whole bundle again for
    // every connection. A libcurl built on another TLS library refuses the
    // callback; the bundle itself is then passed in.
    Trust trust = request.trust;
    bool shared_store = curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &trust) == CURLE_OK;
    curl_blob bundle_blob {};
    if (trust == Trust::BuiltIn) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        if (!shared_store) {
            auto bundle = built_in_trust_bundle();
            bundle_blob.data = const_cast<char*>(bundle.data());
            bundle_blob.len = bundle.size();
            bundle_blob.flags = CURL_BLOB_NOCOPY;
            curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &bundle_blob);
        }
    }
    if (request.connect_timeout.count() > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    if (request.stall_timeout.count() > 0) {
        // Less than one byte a second over the whole span: nothing moved.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
    }
    // A reply to HEAD announces the length of a body that never comes.
    state.max_body = request.method == "HEAD" ? 0 : request.max_body;

    if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (has_body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK && !state.final_head_done) {
        std::string detail = curl_easy_strerror(code);
        if (error_text[0])
            detail += std::string(": ") + error_text;
        return transport_error(failure_kind(code), std::move(detail));
    }
    HttpResponse response = std::move(state.response);
    if (code == CURLE_OK) {
        response.body = std::move(state.body);
    } else {
        // The head arrived but the body did not come whole, or was refused for
        // its size.
        response.body_complete = false;
        response.body_too_large = state.too_large;
    }
    return response;
}

}
