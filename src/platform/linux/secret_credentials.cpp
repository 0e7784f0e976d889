#include "platform/linux/secret_credentials.hpp"

#include <libsecret/secret.h>

#include <string>

namespace oryn::platform {

namespace {

// Items are found by their attributes alone, so an item that another tool
// (secret-tool, a keyring manager) stored under the same pair is the same item.
SecretSchema const* schema()
{
    static SecretSchema const value = {
        "app.oryn.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return &value;
}

CredentialError from_gerror(GError const* error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    // Failing to reach or unlock the service is "no access"; anything the
    // service itself reports is a store failure.
    bool no_access = error
        && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR
            || (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED));
    return CredentialError {
        no_access ? CredentialError::Kind::NoStorageAccess : CredentialError::Kind::PlatformFailure, std::move(text)
    };
}

class SecretCredentials final : public CredentialStore {
public:
    Result<void, CredentialError> write_secret(CredentialName const& name, std::string_view bytes) override
    {
        // Items that other tools stored under the same pair carry other
        // attributes too and would survive a plain store, so they go first.
        if (auto cleared = delete_secret(name); !cleared && cleared.error().kind != CredentialError::Kind::NoEntry)
            return cleared;
        g_autoptr(SecretValue) value
            = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
        g_autoptr(GError) error = nullptr;
        gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, name.label.c_str(),
            value, nullptr, &error, "service", name.service.c_str(), "account", name.account.c_str(), nullptr);
        if (!stored || error)
            return std::unexpected(from_gerror(error));
        return {};
    }

    Result<std::string, CredentialError> read_secret(CredentialName const& name) override
    {
        g_autoptr(GError) error = nullptr;
        g_autoptr(SecretValue) value = secret_password_lookup_binary_sync(
            schema(), nullptr, &error, "service", name.service.c_str(), "account", name.account.c_str(), nullptr);
        if (error)
            return std::unexpected(from_gerror(error));
        if (!value)
            return std::unexpected(CredentialError { CredentialError::Kind::NoEntry, {} });
        gsize size = 0;
        char const* data = secret_value_get(value, &size);
        return std::string(data, size);
    }

    Result<void, CredentialError> delete_secret(CredentialName const& name) override
    {
        g_autoptr(GError) error = nullptr;
        gboolean removed = secret_password_clear_sync(
            schema(), nullptr, &error, "service", name.service.c_str(), "account", name.account.c_str(), nullptr);
        if (error)
            return std::unexpected(from_gerror(error));
        if (!removed)
            return std::unexpected(CredentialError { CredentialError::Kind::NoEntry, {} });
        return {};
    }
};

}

std::unique_ptr<CredentialStore> make_secret_credentials() { return std::make_unique<SecretCredentials>(); }

}
