/*
 * sign_in trims the e-mail, asks the service and then records the e-mail and name in the settings,
 * returning the result of that change. sign_out tells the service only when a token can be read,
 * then deletes the token and clears both fields whatever happened.
 */
#include "service/sign_in.hpp"

#include "app/app.hpp"
#include "core/unicode.hpp"
#include "service/protocol.hpp"
#include "service/session_token.hpp"

namespace oryn {

Result<Settings> sign_in(App& app, std::string_view email, std::string_view password)
{
    std::string trimmed(unicode::trim(email));
    auto signed_in = request_sign_in(app, trimmed, password);
    if (!signed_in)
        return std::unexpected(signed_in.error());

    // A settings file that cannot be written does not undo the sign-in.
    return change_settings(app, [&](Settings& settings) {
        settings.email = std::move(signed_in->email);
        settings.name = std::move(signed_in->name);
    });
}

void sign_out(App& app)
{
    if (auto token = read_token(app))
        request_sign_out(app, *token);
    // Runs even when no request was sent, so a stored but unreadable entry is removed too.
    delete_token(app);

    change_settings(app, [](Settings& settings) {
        settings.email.reset();
        settings.name.reset();
    });
}

}
