/*
 * Checks whether a text is an absolute URL, and opens or re-shows the "web" window on the
 * service's page. show_web_window reuses an existing window by showing and focusing it. Otherwise
 * it builds the URL from the service base and creates the window only when is_absolute_url accepts
 * that URL.
 */
#include "ui/web_window.hpp"

#include "app/app.hpp"
#include "platform/names.hpp"
#include "platform/shell.hpp"
#include "service/service_client.hpp"

#include <algorithm>

namespace oryn {

namespace {
constexpr char const* web_label = names::web_window;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}

bool is_absolute_url(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0]))
        return false;
    auto scheme = text.substr(0, colon);
    bool scheme_ok = std::all_of(scheme.begin(), scheme.end(),
        [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
    if (!scheme_ok)
        return false;
    // Control characters and blanks never belong in a URL; a browser would
    // either refuse them or quietly change the address.
    bool clean = std::none_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
    if (!clean)
        return false;
    auto rest = text.substr(colon + 1);
    std::string lower(scheme);
    // Or-ing 0x20 lowers ASCII letters and leaves digits, '+', '-' and '.' unchanged, which are
    // the only other characters the scheme check lets through.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c | 0x20; });
    if (lower == "http" || lower == "https") {
        if (!rest.starts_with("//"))
            return false;
        auto authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
        auto at = authority.rfind('@');
        auto host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
        auto host = host_port.starts_with('[') ? host_port.substr(0, host_port.find(']') + 1)
                                               : host_port.substr(0, host_port.find(':'));
        return !host.empty() && host != "[";
    }
    // Other schemes, such as "mailto:", need no host.
    return true;
}

std::string web_page_url(App& app) { return service_base_url(app) + "/accueil"; }

void show_web_window(App& app)
{
    auto* shell = app.platform.shell;
    if (!shell)
        return;
    if (shell->window_exists(web_label)) {
        (void)shell->show_window(web_label);
        (void)shell->focus_window(web_label);
        return;
    }
    auto url = web_page_url(app);
    if (!is_absolute_url(url))
        return;
    (void)shell->create_web_window(platform::WebWindowOptions {
        .label = web_label,
        .url = std::move(url),
        .title = "Oryn",
        .width = 1180,
        .height = 820,
        .min_width = 420,
        .min_height = 560,
    });
}

}
