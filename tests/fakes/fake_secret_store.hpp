/*
 * Keeps a single optional secret behind one mutex and ignores every name it is given. Writes and
 * deletes go through put() and always succeed.
 */
#pragma once

#include "platform/credentials.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace oryn::fakes {

// A secret store holding at most one secret, whatever name it is asked for.
class FakeSecretStore final : public platform::CredentialStore {
public:
    void put(std::optional<std::string> bytes)
    {
        std::lock_guard guard(m_mutex);
        m_bytes = std::move(bytes);
    }

    Result<void, platform::CredentialError> write_secret(
        platform::CredentialName const&, std::string_view bytes) override
    {
        // The name is ignored: any write replaces the one stored secret.
        put(std::string(bytes));
        return {};
    }
    Result<std::string, platform::CredentialError> read_secret(platform::CredentialName const&) override
    {
        std::lock_guard guard(m_mutex);
        // Counted on every read, including those that find nothing.
        ++reads;
        // NoEntry is returned only when no secret is stored.
        if (!m_bytes)
            return std::unexpected(platform::CredentialError { .kind = platform::CredentialError::Kind::NoEntry });
        return *m_bytes;
    }
    Result<void, platform::CredentialError> delete_secret(platform::CredentialName const&) override
    {
        // Succeeds even when nothing was stored.
        put(std::nullopt);
        return {};
    }

    int reads = 0;

private:
    std::mutex m_mutex;
    std::optional<std::string> m_bytes;
};

}
