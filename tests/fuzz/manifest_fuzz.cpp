// The update endpoint's release manifest, and the choice of its package.

#include "fuzz_support.hpp"
#include "update/manifest.hpp"

using namespace oryn;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto manifest = update::read_manifest(fuzz::as_text(data, size));
    if (!manifest)
        return 0;
    (void)update::select_package(*manifest, update::build_target());
    (void)update::select_package(*manifest, update::Target { .os = "linux", .arch = "aarch64", .installer = "deb" });
    return 0;
}
