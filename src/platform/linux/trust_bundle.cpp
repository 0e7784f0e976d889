#include "platform/linux/trust_bundle.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <vector>

// The bundles are linked in as read-only data so the program never depends on
// the trust store of the machine it runs on.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global oryn_trust_bundle_begin\n"
    "oryn_trust_bundle_begin:\n"
    ".incbin \"" ORYN_TRUST_BUNDLE "\"\n"
    ".global oryn_trust_bundle_end\n"
    "oryn_trust_bundle_end:\n"
    ".byte 0\n"
    ".balign 16\n"
    ".global oryn_extra_trust_begin\n"
    "oryn_extra_trust_begin:\n"
    ".incbin \"" ORYN_EXTRA_TRUST "\"\n"
    ".global oryn_extra_trust_end\n"
    "oryn_extra_trust_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" char const oryn_trust_bundle_begin[];
extern "C" char const oryn_trust_bundle_end[];
extern "C" char const oryn_extra_trust_begin[];
extern "C" char const oryn_extra_trust_end[];

namespace oryn::platform {

namespace {

// Every certificate of a PEM text, in order; unreadable blocks are skipped.
std::vector<X509*> read_certificates(std::string_view pem)
{
    std::vector<X509*> certificates;
    if (pem.empty())
        return certificates;
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!input)
        return certificates;
    while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr))
        certificates.push_back(certificate);
    BIO_free(input);
    // The loop ends on the "no start line" error of the end of the text.
    ERR_clear_error();
    return certificates;
}

}

std::string_view built_in_trust_bundle()
{
    return { oryn_trust_bundle_begin, static_cast<std::size_t>(oryn_trust_bundle_end - oryn_trust_bundle_begin) };
}

std::string_view extra_trust_anchors_pem()
{
    return { oryn_extra_trust_begin, static_cast<std::size_t>(oryn_extra_trust_end - oryn_extra_trust_begin) };
}

X509_STORE* built_in_trust_store()
{
    // Parsing the bundle costs far more than a handshake with a nearby server,
    // so it is done once; the store lives as long as the process.
    static X509_STORE* const store = [] {
        auto certificates = read_certificates(built_in_trust_bundle());
        if (certificates.empty())
            return static_cast<X509_STORE*>(nullptr);
        X509_STORE* made = X509_STORE_new();
        if (made) {
            for (X509* certificate : certificates)
                X509_STORE_add_cert(made, certificate);
            X509_STORE_set_flags(made, X509_V_FLAG_PARTIAL_CHAIN);
        }
        for (X509* certificate : certificates)
            X509_free(certificate);
        ERR_clear_error();
        return made;
    }();
    return store;
}

std::span<X509* const> extra_trust_anchors()
{
    static std::vector<X509*> const anchors = read_certificates(extra_trust_anchors_pem());
    return anchors;
}

}
