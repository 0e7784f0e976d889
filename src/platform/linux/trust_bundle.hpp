#pragma once

#include <openssl/types.h>

#include <span>
#include <string_view>

namespace oryn::platform {

// The PEM certificates the service client trusts, fixed when the program was
// built: the public web roots, plus the development CA in dev and test builds.
std::string_view built_in_trust_bundle();

// The certificates added to every trust set of this build (the development CA
// in dev and test builds, none in a release): PEM, possibly empty.
std::string_view extra_trust_anchors_pem();

// built_in_trust_bundle() parsed once for the whole process and shared by every
// connection; none when it holds no certificate that could be read. Holds
// X509_V_FLAG_PARTIAL_CHAIN, as libcurl sets on a store of its own. Safe to use
// from several threads at once; never modified after it is made.
X509_STORE* built_in_trust_store();

// extra_trust_anchors_pem() parsed once; empty in a release build.
std::span<X509* const> extra_trust_anchors();

}
