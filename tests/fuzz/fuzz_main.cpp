// The entry of every harness: libFuzzer's driver, given the harness's one
// input function. The engine's own main is not used, because its library
// (libclang_rt.fuzzer_no_main) is linked into GCC-built programs.

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*callback)(std::uint8_t const*, std::size_t));

int main(int argc, char** argv) { return LLVMFuzzerRunDriver(&argc, &argv, LLVMFuzzerTestOneInput); }
