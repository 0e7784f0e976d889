#include "platform/linux/trust_bundle.hpp"

// The bundle is linked in as read-only data so the program never depends on the
// trust store of the machine it runs on.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global oryn_trust_bundle_begin\n"
    "oryn_trust_bundle_begin:\n"
    ".incbin \"" ORYN_TRUST_BUNDLE "\"\n"
    ".global oryn_trust_bundle_end\n"
    "oryn_trust_bundle_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" char const oryn_trust_bundle_begin[];
extern "C" char const oryn_trust_bundle_end[];

namespace oryn::platform {

std::string_view built_in_trust_bundle()
{
    return { oryn_trust_bundle_begin, static_cast<std::size_t>(oryn_trust_bundle_end - oryn_trust_bundle_begin) };
}

}
