// The entry of a harness built without the fuzzing engine: it runs the
// harness once over every file of the folders (or files) it is given, as the
// engine does with -runs=0, so that a build without coverage can replay the
// corpora. A crash or a broken property aborts, and the test fails.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

namespace {

bool replay(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<std::uint8_t> const bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return true;
}

}

int main(int argc, char** argv)
{
    std::size_t inputs = 0;
    bool readable = true;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path const path(argv[i]);
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            readable = replay(path) && readable;
            ++inputs;
            continue;
        }
        for (auto const& entry : std::filesystem::recursive_directory_iterator(path, error)) {
            if (!entry.is_regular_file())
                continue;
            readable = replay(entry.path()) && readable;
            ++inputs;
        }
        if (error) {
            std::fprintf(stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
            readable = false;
        }
    }
    std::printf("replayed %zu inputs\n", inputs);
    return readable && inputs > 0 ? 0 : 1;
}
