#pragma once

#include "app/settings.hpp"
#include "core/result.hpp"

#include <string>
#include <string_view>

namespace oryn {

struct App;

// The sign_in command: trims the e-mail, signs in, stores the token and records
// the e-mail and name in the settings. The error is the user's message.
Result<Settings> sign_in(App& app, std::string_view email, std::string_view password);

// The sign_out command: tells the service when a token is stored, deletes the
// token and clears the e-mail and name. Never fails.
void sign_out(App& app);

}
