"""Which build a run puts in place, for what the processor reports. The
stand-in processor of the test build sets CPUID leaf 1's ECX and XCR0 and
counts XGETBV; the real twin asks this machine's processor."""

import unittest

from harness import (AVX_BUILD, AVX_BYTES, ECX_AVX, ECX_OSXSAVE, PLAIN_BUILD, PLAIN_BYTES, TARGET, TWIN,
                     LauncherTest, this_machine_has_avx)

BOTH = ECX_OSXSAVE | ECX_AVX
OTHERS = 0xFFFFFFFF & ~BOTH

# name, leaf-1 ECX, XCR0, whether AVX is usable, whether XGETBV runs
CASES = [
    ("AVX without OSXSAVE", ECX_AVX, 0x7, False, False),
    ("OSXSAVE without AVX", ECX_OSXSAVE | OTHERS, 0x7, False, False),
    ("neither", 0, 0x7, False, False),
    ("both, XCR0 0x7", BOTH, 0x7, True, True),
    ("both, AVX state off (XCR0 0x3)", BOTH, 0x3, False, True),
    ("both, SSE state off (XCR0 0x5)", BOTH, 0x5, False, True),
    ("both, XCR0 0xE7", BOTH, 0xE7, True, True),
    ("both, upper half of XCR0 set", BOTH | OTHERS, 0xFFFFFFFF00000006, True, True),
]


class Probe(LauncherTest):

    def test_stand_in_processor(self):
        for name, ecx, xcr0, usable, reads_xcr0 in CASES:
            with self.subTest(name):
                self._case_name = name
                case = self.case()
                case.put(AVX_BUILD, AVX_BYTES)
                case.put(PLAIN_BUILD, PLAIN_BYTES)
                case.put_client()
                run = case.run(cpu={"STUB_LEAF1_ECX": f"{ecx:x}", "STUB_XCR0": f"{xcr0:x}"})
                expected = AVX_BYTES if usable else PLAIN_BYTES
                self.assertEqual(case.files()[TARGET], expected, f"{name}: build chosen")
                self.assertEqual(case.xgetbv_count(), 1 if reads_xcr0 else 0, f"{name}: XGETBV runs")
                self.assert_exit_zero(run, name)

    def test_this_machine(self):
        case = self.case()
        case.put(AVX_BUILD, AVX_BYTES)
        case.put(PLAIN_BUILD, PLAIN_BYTES)
        case.put_client()
        run = case.run(exe=TWIN)
        expected = AVX_BYTES if this_machine_has_avx() else PLAIN_BYTES
        self.assertEqual(case.files()[TARGET], expected, "this machine's processor: build chosen")
        self.assert_exit_zero(run, "this machine")


if __name__ == "__main__":
    unittest.main()
