// Minisign public keys and signatures as the manifest and the build carry
// them: base64 of the whole file text. The first byte picks which one comes
// from the input; the other is the test key or its signature of the payload.

#include "core/base64url.hpp"
#include "fuzz_support.hpp"
#include "update/minisign.hpp"

using namespace oryn;

namespace {

// tests/fixtures/update/test-key.pub, payload.txt and payload.txt.minisig.
constexpr std::string_view public_key_file = "untrusted comment: minisign public key D3E3706C2B62B545\n"
                                             "RWRFtWIrbHDj0/Hqk8SLmJHZ2Q9PJ6Ch+IzevtNzPlK/sLSlh5fGI45B\n";
constexpr std::string_view payload = "Oryn update test payload\nline two\n";
constexpr std::string_view signature_file
    = "untrusted comment: signature from minisign secret key\n"
      "RURFtWIrbHDj0zlqtW5tYghK0nGB0bJ5lFlLzH96PVqLC8Vu0sFq1f+pyqbZNgDyQNCSmH1t+RE7GiQIYnFVX9EL87aQkoOliwY=\n"
      "trusted comment: timestamp:1765000000\tfile:payload.txt\n"
      "kK+97BZ6SA/BkFngHezHov4juzjrIb9T3T9JcKznvD8ZOZwmKWJpdibxk1Fr814K6hBuKxnNOElcLs8kZwHGCw==\n";

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view rest = fuzz::as_text(data + 1, size - 1);
    static std::string const key = base64_encode(public_key_file);
    static std::string const signature = base64_encode(signature_file);
    switch (data[0] % 3) {
    case 0: // the signature file's text
        (void)update::verify_minisign(payload, base64_encode(rest), key);
        break;
    case 1: // the signature as the manifest carries it
        (void)update::verify_minisign(payload, rest, key);
        break;
    default: // the public key file's text
        (void)update::verify_minisign(payload, signature, base64_encode(rest));
        break;
    }
    return 0;
}
