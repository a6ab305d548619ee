/*
 * Checks both CPUID flags first, so XGETBV runs only once it is allowed.
 */
#include "avx_rule.h"

bool avxUsable(std::uint32_t leaf1Ecx, std::uint64_t (*readXcr0)())
{
    if ((leaf1Ecx & kEcxOsxsave) == 0) {
        return false;
    }
    if ((leaf1Ecx & kEcxAvx) == 0) {
        return false;
    }
    const std::uint64_t enabled = kXcr0SseState | kXcr0AvxState;
    // Both state bits must be set: an XCR0 of 0x7 passes, 0x3 lacks AVX state and fails.
    return (readXcr0() & enabled) == enabled;
}
