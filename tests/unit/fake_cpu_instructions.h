// A stand-in for cpu_instructions.cpp: the test sets what the processor
// answers and reads back how often XGETBV ran.
#pragma once

#include <cstdint>

struct FakeProcessor {
    std::uint32_t leaf1Ecx = 0;
    std::uint64_t xcr0 = 0;
    int cpuidCount = 0;
    int xgetbvCount = 0;
};

extern FakeProcessor fakeProcessor;
