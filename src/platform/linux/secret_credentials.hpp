#pragma once

#include "platform/credentials.hpp"

#include <memory>

namespace oryn::platform {

// CredentialStore on the Secret Service (libsecret): one item per service and
// account attribute pair in the default collection, its secret the raw bytes.
std::unique_ptr<CredentialStore> make_secret_credentials();

}
