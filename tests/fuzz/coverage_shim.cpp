// Feeds the coverage that GCC's -fsanitize-coverage=trace-pc reports to the
// 8-bit counters of libFuzzer's engine. GCC calls __sanitizer_cov_trace_pc at
// the start of every basic block; each return address is hashed to one counter,
// and libFuzzer reads the counters after each input as it reads clang's inline
// counters. This file itself is built without coverage.

#include <cstddef>
#include <cstdint>

extern "C" {
// Defined by the engine; absent (null) in a program that links no engine.
void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop) __attribute__((weak));
}

namespace {

constexpr unsigned counter_bits = 16;
alignas(64) std::uint8_t counters[std::size_t { 1 } << counter_bits];

__attribute__((constructor)) void register_counters()
{
    if (__sanitizer_cov_8bit_counters_init != nullptr)
        __sanitizer_cov_8bit_counters_init(counters, counters + sizeof counters);
}

}

extern "C" {

__attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc()
{
    auto const pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    ++counters[(static_cast<std::uint64_t>(pc) * 0x9E3779B97F4A7C15ull) >> (64 - counter_bits)];
}

// GCC also reports floating-point comparisons, which the engine does not take.
// The integer comparison hooks are the engine's own; these weak ones only keep
// a program that links no engine (a unit test of a fuzzing build) linkable.
void __sanitizer_cov_trace_cmpf(float, float) { }
void __sanitizer_cov_trace_cmpd(double, double) { }
__attribute__((weak)) void __sanitizer_cov_trace_cmp1(std::uint8_t, std::uint8_t) { }
__attribute__((weak)) void __sanitizer_cov_trace_cmp2(std::uint16_t, std::uint16_t) { }
__attribute__((weak)) void __sanitizer_cov_trace_cmp4(std::uint32_t, std::uint32_t) { }
__attribute__((weak)) void __sanitizer_cov_trace_cmp8(std::uint64_t, std::uint64_t) { }
__attribute__((weak)) void __sanitizer_cov_trace_const_cmp1(std::uint8_t, std::uint8_t) { }
__attribute__((weak)) void __sanitizer_cov_trace_const_cmp2(std::uint16_t, std::uint16_t) { }
__attribute__((weak)) void __sanitizer_cov_trace_const_cmp4(std::uint32_t, std::uint32_t) { }
__attribute__((weak)) void __sanitizer_cov_trace_const_cmp8(std::uint64_t, std::uint64_t) { }
__attribute__((weak)) void __sanitizer_cov_trace_switch(std::uint64_t, std::uint64_t*) { }
}
