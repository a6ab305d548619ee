#include "cpu_instructions.h"

#include <cpuid.h>

std::uint32_t cpuidLeaf1Ecx()
{
    // The raw instruction: no query of leaf 0 before it, unlike __get_cpuid.
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    __cpuid_count(1, 0, eax, ebx, ecx, edx);
    return ecx;
}

std::uint64_t readXcr0()
{
    // Spelled as an instruction rather than the _xgetbv intrinsic, which
    // needs -mxsave; nothing else in the program may be built for newer
    // processors than the one it runs on.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}
