"""What Windows refuses a user: replacing a read-only korvane.dll, reading a
build, starting the client. Wine as root would allow all three, so when the
tests run as root these cases run as the account nobody."""

import os
import unittest

from harness import CHOSEN_BUILD, CHOSEN_BYTES, CLIENT, OLD_BYTES, TARGET, TWIN, BOTH_BUILDS, LauncherTest, User


class Unprivileged(LauncherTest):

    # nobody needs a prefix of its own: Wine refuses a prefix that belongs
    # to someone else. It lives, with the cases, in this class's temporary
    # folder, which nobody can reach wherever the project sits.
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.user = User(cls.work)
        cls.prefix = cls.user.prefix
        cls.addClassCleanup(cls.user.stop)
        cls.user.start()

    def prepared_case(self):
        return self.case(files={**BOTH_BUILDS, TARGET: OLD_BYTES})

    def test_read_only_target(self):
        case = self.prepared_case()
        os.chmod(case.folder / TARGET, 0o444)  # Wine's read-only attribute
        run = case.run(exe=TWIN)
        copies = run.named("CopyFileA")
        self.assertEqual(len(copies), 1, "CopyFileA calls")
        self.assertEqual(copies[0].retval, 0, "CopyFileA replaced a read-only file")
        self.assertEqual(case.files()[TARGET], OLD_BYTES)
        self.assert_quiet_start(run, "read-only target")

    def test_chosen_build_not_readable(self):
        case = self.prepared_case()
        os.chmod(case.folder / CHOSEN_BUILD, 0)
        run = case.run(exe=TWIN)
        self.assertEqual(run.named("CopyFileA"), [], "copied a build it could not open")
        self.assertEqual(case.files()[TARGET], OLD_BYTES)
        self.assert_quiet_start(run, "unreadable build")

    def test_client_not_accessible(self):
        case = self.prepared_case()
        os.chmod(case.folder / CLIENT, 0)
        run = case.run(exe=TWIN)
        self.assert_box_shown(run, "client not accessible")
        self.assertEqual(case.client_lines(), [])
        self.assertEqual(case.files()[TARGET], CHOSEN_BYTES)
        self.assert_exit_zero(run, "client not accessible")


if __name__ == "__main__":
    unittest.main()
