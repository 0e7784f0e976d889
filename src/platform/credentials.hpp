#pragma once

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace oryn::platform {

// Why the secure store refused an operation. The texts are the store's own
// English wording; `detail` carries the platform's description where one fits.
struct CredentialError {
    enum class Kind {
        NoStorageAccess, // the store cannot be reached (no daemon, locked, no bus)
        PlatformFailure, // the store answered with an error
        NoEntry, // nothing is stored under that name
        TooLong, // `detail` names the attribute, `limit` is its maximum
        BadEncoding, // the stored bytes are not what the reader expects
    };

    Kind kind = Kind::PlatformFailure;
    std::string detail;
    std::size_t limit = 0;

    std::string message() const
    {
        switch (kind) {
        case Kind::NoStorageAccess:
            return "Couldn't access platform secure storage: " + detail;
        case Kind::PlatformFailure:
            return "Platform secure storage failure: " + detail;
        case Kind::NoEntry:
            return "No matching entry found in secure storage";
        case Kind::TooLong:
            return "Attribute '" + detail + "' is longer than platform limit of " + std::to_string(limit) + " chars";
        case Kind::BadEncoding:
            return "Couldn't decode the stored secret: " + detail;
        }
        return detail;
    }
};

// Where a secret lives: one item per (service, account) pair.
struct CredentialName {
    std::string service;
    std::string account;
    std::string label; // shown by keyring managers; never read back
};

// The user's secure secret store. Secrets are raw bytes, stored and returned
// unchanged. Every call blocks until the store has answered.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Replaces whatever was stored under the same service and account.
    virtual Result<void, CredentialError> write_secret(CredentialName const& name, std::string_view bytes) = 0;
    virtual Result<std::string, CredentialError> read_secret(CredentialName const& name) = 0;
    virtual Result<void, CredentialError> delete_secret(CredentialName const& name) = 0;
};

}
