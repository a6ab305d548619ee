"""Which build a run puts in place, for what the processor reports. The
stand-in processor of the test build sets CPUID leaf 1's ECX and XCR0 and
counts XGETBV; the real twin asks this machine's processor."""

import ctypes
import mmap
import os
import platform
import subprocess
import unittest

import winekit
from winekit import this_machine_has_avx
from harness import (AVX_BUILD, AVX_BYTES, ECX_AVX, ECX_OSXSAVE, PLAIN_BUILD, PLAIN_BYTES, PREFIX, TARGET, TWIN,
                     LauncherTest)

CPU_REPORT = os.environ["CPU_REPORT"]

# x86-64 System V machine code: ECX of CPUID (leaf in EDI, sub-leaf in ESI),
# and XCR0 (XGETBV with ECX = 0).
CPUID_ECX_CODE = bytes([0x53, 0x89, 0xF8, 0x89, 0xF1, 0x0F, 0xA2, 0x89, 0xC8, 0x5B, 0xC3])
XGETBV_CODE = bytes([0x31, 0xC9, 0x0F, 0x01, 0xD0, 0x48, 0xC1, 0xE2, 0x20, 0x48, 0x09, 0xD0, 0xC3])


def host_instructions():
    """This machine's leaf-1 ECX and, when OSXSAVE allows it, XCR0, read natively."""
    page = mmap.mmap(-1, mmap.PAGESIZE, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
    page.write(CPUID_ECX_CODE + XGETBV_CODE)
    address = ctypes.addressof(ctypes.c_char.from_buffer(page))
    cpuid_ecx = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32)(address)
    xgetbv = ctypes.CFUNCTYPE(ctypes.c_uint64)(address + len(CPUID_ECX_CODE))
    answers = {"leaf1_ecx": f"{cpuid_ecx(1, 0):08x}"}
    if cpuid_ecx(1, 0) & ECX_OSXSAVE:
        answers["xcr0"] = f"{xgetbv():016x}"
    del cpuid_ecx, xgetbv
    return answers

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

    @unittest.skipUnless(platform.machine() == "x86_64", "reads the processor with x86-64 code")
    def test_the_instructions_ask_this_machine(self):
        """src/cpu_instructions.cpp asks for leaf 1 and XCR0, not some other
        leaf or register: its answers are this machine's, read natively."""
        done = subprocess.run([winekit.WINE, CPU_REPORT], env=winekit.wine_env(PREFIX), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout)
        report = dict(line.split("=", 1) for line in done.stdout.split())
        self.assertEqual(report, host_instructions())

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
