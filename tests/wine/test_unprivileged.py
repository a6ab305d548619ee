"""What Windows refuses a user: replacing a read-only korvane.dll, reading a
build, starting the client. Wine as root would allow all three, so these
cases run as an account without root's rights."""

import os
import unittest

from winekit import this_machine_has_avx
from harness import (AVX_BUILD, AVX_BYTES, CLIENT, OLD_BYTES, PLAIN_BUILD, PLAIN_BYTES, TARGET, TWIN, WORK,
                     LauncherTest, User)

CHOSEN = AVX_BUILD if this_machine_has_avx() else PLAIN_BUILD


class Unprivileged(LauncherTest):

    @classmethod
    def setUpClass(cls):
        cls.user = User(WORK / "unprivileged")
        cls.user.start()

    @classmethod
    def tearDownClass(cls):
        cls.user.stop()

    def prepared_case(self):
        case = self.case()
        case.put(AVX_BUILD, AVX_BYTES)
        case.put(PLAIN_BUILD, PLAIN_BYTES)
        case.put(TARGET, OLD_BYTES)
        case.put_client()
        for path in (case.root, case.folder, *case.folder.iterdir()):
            self.user.give(path)
        return case

    def test_read_only_target(self):
        case = self.prepared_case()
        os.chmod(case.folder / TARGET, 0o444)  # Wine's read-only attribute
        run = case.run(exe=TWIN, user=self.user)
        copies = run.named("CopyFileA")
        self.assertEqual(len(copies), 1, "CopyFileA calls")
        self.assertEqual(copies[0].retval, 0, "CopyFileA replaced a read-only file")
        self.assertEqual(case.files()[TARGET], OLD_BYTES)
        self.assert_quiet_start(run, "read-only target")

    def test_chosen_build_not_readable(self):
        case = self.prepared_case()
        os.chmod(case.folder / CHOSEN, 0)
        run = case.run(exe=TWIN, user=self.user)
        self.assertEqual(run.named("CopyFileA"), [], "copied a build it could not open")
        self.assertEqual(case.files()[TARGET], OLD_BYTES)
        self.assert_quiet_start(run, "unreadable build")

    def test_client_not_accessible(self):
        case = self.prepared_case()
        os.chmod(case.folder / CLIENT, 0)
        run = case.run(exe=TWIN, user=self.user)
        self.assert_one_failure_box(run, "client not accessible")
        self.assertEqual(case.client_lines(), [])
        self.assertEqual(case.files()[TARGET], {AVX_BUILD: AVX_BYTES, PLAIN_BUILD: PLAIN_BYTES}[CHOSEN])
        self.assert_exit_zero(run, "client not accessible")


if __name__ == "__main__":
    unittest.main()
