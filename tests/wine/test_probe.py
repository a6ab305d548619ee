"""Which build a run puts in place, for what the processor reports: the
probe wired through main(), in the test build whose stand-in processor sets
CPUID leaf 1's ECX and XCR0 and counts XGETBV (the rule itself is the unit
tests'); and the real instructions' answers against this machine's own."""

import ctypes
import mmap
import os
import platform
import subprocess
import unittest

import winekit
from harness import (AVX_BYTES, ECX_AVX, ECX_OSXSAVE, PLAIN_BYTES, PREFIX, TARGET, LauncherTest,
                     stand_in_cpu)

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


# name, leaf-1 ECX, XCR0, whether AVX is usable, whether XGETBV runs
CASES = [
    ("AVX usable", ECX_OSXSAVE | ECX_AVX, 0x7, True, True),
    ("AVX state not enabled", ECX_OSXSAVE | ECX_AVX, 0x3, False, True),
    ("AVX without OSXSAVE: XGETBV would fault", ECX_AVX, 0x7, False, False),
]


class Probe(LauncherTest):

    def test_stand_in_processor(self):
        for name, ecx, xcr0, usable, reads_xcr0 in CASES:
            with self.subTest(name):
                case = self.case(name)
                run = case.run(cpu=stand_in_cpu(ecx, xcr0))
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


if __name__ == "__main__":
    unittest.main()
