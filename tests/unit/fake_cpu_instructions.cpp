/*
 * Test versions of the two instructions: each returns what fakeProcessor holds and counts its own
 * calls.
 */
#include "fake_cpu_instructions.h"

#include "cpu_instructions.h"

FakeProcessor fakeProcessor;

std::uint32_t cpuidLeaf1Ecx()
{
    ++fakeProcessor.cpuidCount;
    return fakeProcessor.leaf1Ecx;
}

std::uint64_t readXcr0()
{
    ++fakeProcessor.xgetbvCount;
    return fakeProcessor.xcr0;
}
