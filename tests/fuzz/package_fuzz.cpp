// Verified update downloads: a Debian package, or a .tar.gz holding one.

#include "fuzz_support.hpp"
#include "update/package.hpp"

using namespace oryn;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto installer = update::extract_installer(fuzz::as_text(data, size));
    if (installer)
        fuzz::require(update::is_debian_package(*installer), "what is handed on is a Debian package");
    return 0;
}
