"""What a run does to the library files, in every state a user's folder can
be in. Each case also checks that the client still starts, that nothing is
said to the user and that the run ends with 0."""

import unittest

from harness import (AVX_BUILD, AVX_BYTES, AVX_CPU, OLD_BYTES, PLAIN_BUILD, PLAIN_BYTES, PLAIN_CPU,
                     TARGET, Holder, LauncherTest)

BOTH = {AVX_BUILD: AVX_BYTES, PLAIN_BUILD: PLAIN_BYTES}

# name, processor, files before, a file held open (name, access, share),
# what korvane.dll must hold afterwards ("unchanged" or the bytes), and
# whether the chosen build passes the open test.
CASES = [
    ("avx, no target yet", AVX_CPU, {**BOTH}, None, AVX_BYTES, True),
    ("avx, target replaced", AVX_CPU, {**BOTH, TARGET: OLD_BYTES}, None, AVX_BYTES, True),
    ("no avx, no target yet", PLAIN_CPU, {**BOTH}, None, PLAIN_BYTES, True),
    ("no avx, target replaced", PLAIN_CPU, {**BOTH, TARGET: OLD_BYTES}, None, PLAIN_BYTES, True),
    ("avx, its build missing, no target", AVX_CPU, {PLAIN_BUILD: PLAIN_BYTES}, None, "unchanged", False),
    ("avx, its build missing", AVX_CPU, {PLAIN_BUILD: PLAIN_BYTES, TARGET: OLD_BYTES}, None, "unchanged", False),
    ("no avx, its build missing", PLAIN_CPU, {AVX_BUILD: AVX_BYTES, TARGET: OLD_BYTES}, None, "unchanged", False),
    ("no avx, no build at all", PLAIN_CPU, {TARGET: OLD_BYTES}, None, "unchanged", False),
    ("avx, a folder bears its build's name", AVX_CPU, {AVX_BUILD: "folder", PLAIN_BUILD: PLAIN_BYTES,
                                                       TARGET: OLD_BYTES}, None, "unchanged", False),
    ("avx, its build held without read sharing", AVX_CPU, {**BOTH, TARGET: OLD_BYTES},
     (AVX_BUILD, "r", "-"), "unchanged", False),
    ("no avx, its build held for writing, reading shared", PLAIN_CPU, {**BOTH, TARGET: OLD_BYTES},
     (PLAIN_BUILD, "w", "r"), "copy's outcome", True),
    ("no avx, its build held, reading and writing shared", PLAIN_CPU, {**BOTH, TARGET: OLD_BYTES},
     (PLAIN_BUILD, "rw", "rw"), PLAIN_BYTES, True),
    ("avx, its build empty", AVX_CPU, {AVX_BUILD: b"", PLAIN_BUILD: PLAIN_BYTES, TARGET: OLD_BYTES},
     None, b"", True),
    ("avx, target held without write sharing", AVX_CPU, {**BOTH, TARGET: OLD_BYTES},
     (TARGET, "r", "r"), "unchanged", True),
    ("no avx, target in use as a loaded library", PLAIN_CPU, {**BOTH, TARGET: OLD_BYTES},
     (TARGET, "r", "rd"), "unchanged", True),
]


class LibraryFiles(LauncherTest):

    def test_cases(self):
        for name, cpu, before, held, expected, readable in CASES:
            with self.subTest(name):
                self._case_name = name
                self.check(name, cpu, before, held, expected, readable)

    def check(self, name, cpu, before, held, expected, readable):
        case = self.case()
        for file_name, content in before.items():
            case.put(file_name, content)
        case.put_client()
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

        # Only the chosen build is opened, once; a copy follows only when it opened.
        opens = run.named("fopen")
        self.assertEqual([o.arg_text(0) for o in opens], [chosen.encode()], f"{name}: files opened")
        self.assertEqual(opens[0].arg_text(1), b"r", f"{name}: open mode")
        self.assertEqual(opens[0].retval != 0, readable, f"{name}: open test")
        copies = run.named("CopyFileA")
        if readable:
            self.assertEqual(len(copies), 1, f"{name}: CopyFileA calls")
            copy = copies[0]
            self.assertEqual([copy.arg_text(0), copy.arg_text(1), copy.arg_dword(2)],
                             [chosen.encode(), TARGET.encode(), 0], f"{name}: CopyFileA arguments")
        else:
            self.assertEqual(copies, [], f"{name}: CopyFileA after a failed open test")
        self.assertNotIn(other.encode(), run.trace.encode(errors="replace"),
                         f"{name}: {other} was touched")

        if expected == "copy's outcome":
            expected = state_before[chosen] if copies[0].retval else "unchanged"
        if expected == "unchanged":
            self.assertEqual(after[TARGET], state_before[TARGET], f"{name}: {TARGET} changed")
        else:
            self.assertEqual(after[TARGET], expected, f"{name}: {TARGET} afterwards")
            self.assertTrue(copies[0].retval, f"{name}: CopyFileA reported failure")

        # Whatever happened to the library, the client starts and nobody is told.
        self.assert_quiet_start(run, name)
        self.assertEqual(case.client_record()["starts"], 1, f"{name}: client starts")


if __name__ == "__main__":
    unittest.main()
