// The two processor instructions the AVX probe needs. cpu_instructions.cpp
// executes them; a test build links a stand-in with the same two functions.
#pragma once

#include <cstdint>

// ECX of CPUID leaf 1, sub-leaf 0.
std::uint32_t cpuidLeaf1Ecx();

// XCR0, read with XGETBV (ECX = 0). Faults unless CPUID reports OSXSAVE.
std::uint64_t readXcr0();
