/*
 * Stands in for the platform secret store, keeping secrets in a map keyed by the (service,
 * account) pair behind one mutex. Each of write, read and delete first appends its call to a log,
 * then fails with its error if one is set, and only then touches the map. put, remove and get
 * change or inspect the map directly, leaving the log untouched and ignoring the errors.
 */
#pragma once

#include "platform/credentials.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oryn::fakes {

// A secret store keyed by (service, account) like the real one. Each operation
// can be made to fail with a chosen error, and every call is recorded as
// "write <service>/<account> <label>", "read ...", "delete ...".
class FakeCredentialStore final : public platform::CredentialStore {
public:
    // When set, the matching operation returns this error after logging its call and leaves the
    // stored items unchanged.
    std::optional<platform::CredentialError> write_error;
    std::optional<platform::CredentialError> read_error;
    std::optional<platform::CredentialError> delete_error;

    Result<void, platform::CredentialError> write_secret(
        platform::CredentialName const& name, std::string_view bytes) override
    {
        std::lock_guard guard(m_mutex);
        // Only write entries carry the label; read and delete entries end at the account.
        m_calls.push_back("write " + name.service + "/" + name.account + " " + name.label);
        if (write_error)
            return std::unexpected(*write_error);
        // The label is not part of the key, so a second write to the same service and account
        // overwrites the first.
        m_items[{ name.service, name.account }] = std::string(bytes);
        return {};
    }

    Result<std::string, platform::CredentialError> read_secret(platform::CredentialName const& name) override
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back("read " + name.service + "/" + name.account);
        if (read_error)
            return std::unexpected(*read_error);
        auto item = m_items.find({ name.service, name.account });
        // A missing item reports NoEntry with an empty message.
        if (item == m_items.end())
            return std::unexpected(platform::CredentialError { platform::CredentialError::Kind::NoEntry, {} });
        return item->second;
    }

    Result<void, platform::CredentialError> delete_secret(platform::CredentialName const& name) override
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back("delete " + name.service + "/" + name.account);
        if (delete_error)
            return std::unexpected(*delete_error);
        // erase returns how many items went, so zero means nothing was stored under that name.
        if (m_items.erase({ name.service, name.account }) == 0)
            return std::unexpected(platform::CredentialError { platform::CredentialError::Kind::NoEntry, {} });
        return {};
    }

    // Puts raw bytes in place, as another tool writing the same item would.
    void put(std::string const& service, std::string const& account, std::string bytes)
    {
        std::lock_guard guard(m_mutex);
        m_items[{ service, account }] = std::move(bytes);
    }
    // Takes the item away, as another tool clearing it would.
    void remove(std::string const& service, std::string const& account)
    {
        std::lock_guard guard(m_mutex);
        m_items.erase({ service, account });
    }

    // Returns nullopt when no item is stored, and is not logged.
    std::optional<std::string> get(std::string const& service, std::string const& account)
    {
        std::lock_guard guard(m_mutex);
        auto item = m_items.find({ service, account });
        return item == m_items.end() ? std::nullopt : std::optional(item->second);
    }

    std::vector<std::string> calls()
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string> m_items;
    std::vector<std::string> m_calls;
};

}
