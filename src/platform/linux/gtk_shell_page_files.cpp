#include "platform/linux/gtk_shell_state.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>
#include <libsoup/soup.h>

#include <array>

namespace oryn::platform {

namespace {

Result<std::string> decompress(CompressedAsset const& asset)
{
    std::string out(asset.size, '\0');
    std::size_t decoded = asset.size;
    auto const status = BrotliDecoderDecompress(
        asset.brotli.size(), asset.brotli.data(), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return fail(fmt::format("the page file {} is damaged", asset.path));
    return out;
}

// What the program's pages may load and do: their own files and nothing from
// anywhere else, no frame of any kind, no plug-in, no worker, no form that
// leaves, and no framing of the pages themselves. The inline style sheets of
// the page file itself are let in by their digests (below); the styles React
// sets go through the style object, which the policy does not govern.
constexpr std::string_view page_policy_head = "default-src 'self'; script-src 'self'; style-src 'self'";
constexpr std::string_view page_policy_tail
    = "; img-src 'self'; font-src 'self'; connect-src 'self'; media-src 'self'; object-src 'none'; frame-src 'none'; "
      "child-src 'none'; worker-src 'none'; frame-ancestors 'none'; form-action 'none'; base-uri 'none'";

// The digest source ('sha256-...') of one inline style sheet's text.
std::string style_digest(std::string_view text)
{
    g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<guchar const*>(text.data()), static_cast<gssize>(text.size()));
    std::array<guint8, 32> digest {};
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_autofree gchar* encoded = g_base64_encode(digest.data(), length);
    return fmt::format("'sha256-{}'", encoded);
}

// The policy of one page file: the fixed one, with the digest of each
// <style> element's text in the file.
std::string page_policy(std::string_view html)
{
    std::string policy(page_policy_head);
    std::size_t at = 0;
    while ((at = html.find("<style", at)) != std::string_view::npos) {
        auto const open_end = html.find('>', at);
        if (open_end == std::string_view::npos)
            break;
        auto const close = html.find("</style>", open_end + 1);
        if (close == std::string_view::npos)
            break;
        policy += ' ';
        policy += style_digest(html.substr(open_end + 1, close - open_end - 1));
        at = close;
    }
    policy += page_policy_tail;
    return policy;
}

void finish_with(
    WebKitURISchemeRequest* request, int status, char const* reason, std::string body, std::string_view content_type)
{
    // Every answer carries the policy, whatever its type says, so that no
    // file of the scheme is a document without it.
    std::string const policy = content_type.starts_with("text/html") ? page_policy(body) : page_policy({});
    auto* owned = new std::string(std::move(body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    auto const size = static_cast<gint64>(g_bytes_get_size(bytes));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    std::string const type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // The header, too, so that the page's own requests see the type.
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer data)
{
    auto* state = static_cast<GtkShell::State*>(data);
    std::string_view const uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view const path = webkit_uri_scheme_request_get_path(request);
    // Only the one host is served; anything else under the scheme is unknown.
    bool const on_host = uri.starts_with(page_origin.substr(0, page_origin.size() - 1));
    if (on_host) {
        for (auto const& asset : state->config.assets) {
            if (asset.path != path)
                continue;
            auto content = decompress(asset);
            if (!content) {
                finish_with(
                    request, 500, "Internal Server Error", content.error().message, "text/plain; charset=utf-8");
                return;
            }
            finish_with(request, 200, "OK", std::move(*content), asset.content_type);
            return;
        }
    }
    finish_with(request, 404, "Not Found", "not found", "text/plain; charset=utf-8");
}

}

void register_page_scheme(GtkShell::State& state)
{
    webkit_web_context_register_uri_scheme(state.web_context, page_scheme, serve_page_file, &state, nullptr);
    auto* security = webkit_web_context_get_security_manager(state.web_context);
    // Secure, so the pages are a secure context; CORS-enabled, so their module
    // scripts load from the same scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

}
