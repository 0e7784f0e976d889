#pragma once

#include <string_view>

namespace oryn::platform {

// The PEM certificates the service client trusts, fixed when the program was
// built: the public web roots, plus the development CA in dev and test builds.
std::string_view built_in_trust_bundle();

}
