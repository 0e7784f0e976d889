#pragma once

#include <string>
#include <string_view>

namespace oryn {

struct App;

// Whether a text is an absolute URL with a scheme and, for the hierarchical
// schemes, a host; the web window opens nothing else.
bool is_absolute_url(std::string_view text);

// The service's own page: base URL + "/accueil".
std::string web_page_url(App& app);

// Shows the "web" window, creating it when none exists. Never reports a
// failure. Main thread.
void show_web_window(App& app);

}
