#include <cstdint>
#include <ios>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "avx_rule.h"
#include "fake_cpu_instructions.h"
#include "launcher.h"

namespace {

constexpr std::uint32_t kBoth = kEcxOsxsave | kEcxAvx;
// Every other bit of leaf 1's ECX.
constexpr std::uint32_t kOthers = ~kBoth;

struct ProbeCase {
    const char* name;
    std::uint32_t leaf1Ecx;
    std::uint64_t xcr0;
    bool usable;
    bool readsXcr0;
};

std::ostream& operator<<(std::ostream& out, const ProbeCase& c)
{
    return out << c.name << " (ecx 0x" << std::hex << c.leaf1Ecx << ", xcr0 0x" << c.xcr0 << ")";
}

// The XCR0 of a processor whose ECX hides XGETBV is a value the probe must
// never see; 0x7 would make a wrong "true" look right.
constexpr std::uint64_t kUnreadable = 0x7;

const ProbeCase kRuleCases[] = {
    {"neither flag", 0, kUnreadable, false, false},
    {"AVX without OSXSAVE", kEcxAvx, kUnreadable, false, false},
    {"AVX without OSXSAVE, other flags set", kEcxAvx | kOthers, kUnreadable, false, false},
    {"OSXSAVE without AVX", kEcxOsxsave, kUnreadable, false, false},
    {"OSXSAVE without AVX, other flags set", kEcxOsxsave | kOthers, kUnreadable, false, false},
    {"no flag at all but the others", kOthers, kUnreadable, false, false},
    {"both, x87 SSE AVX", kBoth, 0x7, true, true},
    {"both, SSE and AVX state only", kBoth, 0x6, true, true},
    {"both, AVX-512 state too", kBoth, 0xE7, true, true},
    {"both, upper half set", kBoth, 0xFFFFFFFF00000006ull, true, true},
    {"both, upper half set, all low bits", kBoth, 0x0000000200000007ull, true, true},
    {"both, other ECX flags set", kBoth | kOthers, 0x7, true, true},
    {"both, AVX state not enabled", kBoth, 0x3, false, true},
    {"both, SSE state only", kBoth, 0x2, false, true},
    {"both, AVX state only", kBoth, 0x4, false, true},
    {"both, nothing enabled", kBoth, 0x0, false, true},
    {"both, every bit but SSE state", kBoth, ~std::uint64_t{0x2}, false, true},
    {"both, every bit but AVX state", kBoth | kOthers, ~std::uint64_t{0x4}, false, true},
};

// Leaf 1 ECX as real processors report it, with the XCR0 their operating
// systems enable.
const ProbeCase kRealProcessors[] = {
    {"Core 2 Duo E8400 (no AVX)", 0x0408E3FD, kUnreadable, false, false},
    {"Core i7-920 (no AVX, no XSAVE)", 0x0098E3BD, kUnreadable, false, false},
    {"Core i7-2600K under Windows 7 SP1", 0x1FBAE3FF, 0x7, true, true},
    {"Core i7-2600K, OS without XSAVE", 0x17BAE3FF, kUnreadable, false, false},
    {"FX-8350 (Piledriver)", 0x3E98320B, 0x7, true, true},
    {"Ryzen 7 1700", 0x7ED8320B, 0x7, true, true},
    {"Xeon Ice Lake-SP, AVX-512 state on", 0x7FFEFBFF, 0xE7, true, true},
    {"Sandy Bridge, OS that left AVX state off", 0x1FBAE3FF, 0x3, false, true},
};

void expectProbe(const ProbeCase& c)
{
    fakeProcessor = FakeProcessor{c.leaf1Ecx, c.xcr0};
    EXPECT_EQ(isAvxSupported(), c.usable) << c;
    EXPECT_EQ(fakeProcessor.cpuidCount, 1) << c;
    EXPECT_EQ(fakeProcessor.xgetbvCount, c.readsXcr0 ? 1 : 0) << c;
}

// The rows run one after another through the same probe and their answers
// change along the way, so a probe that kept an earlier answer fails here.
TEST(AvxProbe, Rule)
{
    for (const ProbeCase& c : kRuleCases) {
        expectProbe(c);
    }
}

TEST(AvxProbe, RealProcessors)
{
    for (const ProbeCase& c : kRealProcessors) {
        expectProbe(c);
    }
}

}  // namespace
