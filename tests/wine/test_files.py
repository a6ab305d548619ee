"""What a run does to the library files, in every state a user's folder can
be in. Each case also checks that the client still starts, that nothing is
said to the user and that the run ends with 0."""

import unittest

from harness import (AVX_BUILD, AVX_BYTES, AVX_CPU, BOTH_BUILDS, FOLDER, OLD_BYTES, PLAIN_BUILD, PLAIN_BYTES,
                     PLAIN_CPU, TARGET, Holder, LauncherTest)

UNCHANGED = "unchanged"

# name, processor, files before, a file held open (name, access, share),
# what korvane.dll must hold afterwards (UNCHANGED or the bytes), and
# whether the chosen build passes the open test.
CASES = [
    ("avx, no target yet", AVX_CPU, {**BOTH_BUILDS}, None, AVX_BYTES, True),
    ("avx, target replaced", AVX_CPU, {**BOTH_BUILDS, TARGET: OLD_BYTES}, None, AVX_BYTES, True),
    ("no avx, no target yet", PLAIN_CPU, {**BOTH_BUILDS}, None, PLAIN_BYTES, True),
    ("no avx, target replaced", PLAIN_CPU, {**BOTH_BUILDS, TARGET: OLD_BYTES}, None, PLAIN_BYTES, True),
    ("avx, its build missing, no target", AVX_CPU, {PLAIN_BUILD: PLAIN_BYTES}, None, UNCHANGED, False),
    ("avx, its build missing", AVX_CPU, {PLAIN_BUILD: PLAIN_BYTES, TARGET: OLD_BYTES}, None, UNCHANGED, False),
    ("no avx, its build missing", PLAIN_CPU, {AVX_BUILD: AVX_BYTES, TARGET: OLD_BYTES}, None, UNCHANGED, False),
    ("no avx, no build at all", PLAIN_CPU, {TARGET: OLD_BYTES}, None, UNCHANGED, False),
    ("avx, a folder bears its build's name", AVX_CPU, {AVX_BUILD: FOLDER, PLAIN_BUILD: PLAIN_BYTES,
                                                       TARGET: OLD_BYTES}, None, UNCHANGED, False),
    ("avx, its build held without read sharing", AVX_CPU, {**BOTH_BUILDS, TARGET: OLD_BYTES},
     (AVX_BUILD, "r", "-"), UNCHANGED, False),
    # The launcher's open test shares writing, so it passes; Wine's CopyFileA
    # then copies the file too (a stricter platform's copy might refuse,
    # which the launcher would pass over in silence).
    ("no avx, its build held for writing, reading shared", PLAIN_CPU, {**BOTH_BUILDS, TARGET: OLD_BYTES},
     (PLAIN_BUILD, "w", "r"), PLAIN_BYTES, True),
    ("no avx, its build held, reading and writing shared", PLAIN_CPU, {**BOTH_BUILDS, TARGET: OLD_BYTES},
     (PLAIN_BUILD, "rw", "rw"), PLAIN_BYTES, True),
    ("avx, its build empty", AVX_CPU, {AVX_BUILD: b"", PLAIN_BUILD: PLAIN_BYTES, TARGET: OLD_BYTES},
     None, b"", True),
    ("avx, target held without write sharing", AVX_CPU, {**BOTH_BUILDS, TARGET: OLD_BYTES},
     (TARGET, "r", "r"), UNCHANGED, True),
    ("no avx, target in use as a loaded library", PLAIN_CPU, {**BOTH_BUILDS, TARGET: OLD_BYTES},
     (TARGET, "r", "rd"), UNCHANGED, True),
]


class LibraryFiles(LauncherTest):

    def test_cases(self):
        for name, cpu, before, held, expected, readable in CASES:
            with self.subTest(name):
                self.check(name, cpu, before, held, expected, readable)

    def check(self, name, cpu, before, held, expected, readable):
        case = self.case(name, files=before)
        state_before = case.files()
        holder = Holder(case, *held) if held else None
        try:
            if holder:
                self.assertEqual(holder.answer, "ready", f"{name}: the holder could not open {held[0]}")
            run = case.run(cpu=cpu)
        finally:
            if holder:
                holder.release()
        after = case.files()
        chosen = AVX_BUILD if cpu is AVX_CPU else PLAIN_BUILD
        other = PLAIN_BUILD if chosen == AVX_BUILD else AVX_BUILD

        # The builds are only ever read.
        self.assertEqual(after[AVX_BUILD], state_before[AVX_BUILD], f"{name}: {AVX_BUILD} changed")
        self.assertEqual(after[PLAIN_BUILD], state_before[PLAIN_BUILD], f"{name}: {PLAIN_BUILD} changed")

        # Only the chosen build is opened, once; a copy is tried only when it opened.
        self.assertEqual([o.arg_text(0) for o in run.named("fopen")], [chosen.encode()], f"{name}: files opened")
        self.assertEqual(len(run.named("CopyFileA")), 1 if readable else 0, f"{name}: CopyFileA calls")
        self.assertNotIn(other.encode(), run.trace.encode(errors="replace"), f"{name}: {other} was touched")

        if expected == UNCHANGED:
            self.assertEqual(after[TARGET], state_before[TARGET], f"{name}: {TARGET} changed")
        else:
            self.assertEqual(after[TARGET], expected, f"{name}: {TARGET} afterwards")

        # Whatever happened to the library, the client starts and nobody is told.
        self.assert_quiet_start(run, name)
        self.assertEqual(case.client_record()["starts"], 1, f"{name}: client starts")


if __name__ == "__main__":
    unittest.main()
