// Whether AVX code can run, decided from what the processor reports.
#pragma once

#include <cstdint>

// CPUID leaf 1, ECX.
constexpr std::uint32_t kEcxOsxsave = 0x08000000;  // bit 27: the OS has enabled XSAVE, XGETBV may run
constexpr std::uint32_t kEcxAvx = 0x10000000;      // bit 28: the processor implements AVX

// XCR0: the register state the operating system saves and restores.
constexpr std::uint64_t kXcr0SseState = 0x2;  // bit 1: XMM registers and MXCSR
constexpr std::uint64_t kXcr0AvxState = 0x4;  // bit 2: upper halves of the YMM registers

// leaf1Ecx is ECX of CPUID leaf 1. readXcr0 is called only when that value
// shows both OSXSAVE and AVX: before then, XGETBV may fault.
bool avxUsable(std::uint32_t leaf1Ecx, std::uint64_t (*readXcr0)());
