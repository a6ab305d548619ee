"""The launcher's own calls into Windows and the C runtime, in order and
with every argument, read from Wine's relay trace of whole runs of the real
twin: the one place where the calls' arguments are checked."""

import unittest

from harness import CHOSEN_BUILD, CLIENT, TARGET, TWIN, LauncherTest

# What the statically linked runtime itself calls on the way in and out:
# the handler for uncaught exceptions, a lock of its own, and the character
# tables of the standard library's locale.
RUNTIME = {"SetUnhandledExceptionFilter", "CreateSemaphoreW", "MultiByteToWideChar", "WideCharToMultiByte"}

GENERIC_READ = 0x80000000
FILE_SHARE_READ_WRITE = 0x3
OPEN_EXISTING = 3
CREATE_NEW_CONSOLE = 0x10

# The failure message, encoded here rather than taken from the program.
CAPTION_GBK = "提示".encode("gbk")
TEXT_GBK = "程序文件缺失，请重新下载安装！".encode("gbk")


class RelayTrace(LauncherTest):

    def check_run(self, run, label, client_starts):
        chosen = CHOSEN_BUILD.encode()
        # The main thread's calls: Wine's message box starts threads of its
        # own, whose ends pass through the runtime's thread hooks.
        main_thread = run.calls[0].thread
        ours = [c for c in run.calls if c.thread == main_thread and c.name not in RUNTIME]

        semaphores = {c.retval for c in run.calls if c.name == "CreateSemaphoreW"}
        closes = [c for c in ours if c.name == "CloseHandle"]
        for close in closes:
            self.assertIn(close.arg_value(0), semaphores, f"{label}: closed a handle not the runtime's own")
        ours = [c for c in ours if c.name != "CloseHandle"]

        expected = ["fopen", "fclose", "CopyFileA", "CreateProcessA"] + ([] if client_starts else ["MessageBoxA"])
        self.assertEqual([c.name for c in ours], expected, f"{label}: the launcher's calls, in order")
        fopen, fclose, copy, start = ours[:4]

        # The open test: the chosen build, read-only text mode, shared for
        # reading and writing, and closed again before the copy.
        self.assertEqual([fopen.arg_text(0), fopen.arg_text(1)], [chosen, b"r"], f"{label}: fopen")
        opens = [c for c in fopen.inner if c.name == "CreateFileW"]
        self.assertEqual(len(opens), 1, f"{label}: files opened inside fopen")
        self.assertEqual([opens[0].arg_dword(i) for i in (1, 2, 4)],
                         [GENERIC_READ, FILE_SHARE_READ_WRITE, OPEN_EXISTING], f"{label}: access, sharing, disposition")
        self.assertEqual(fclose.arg_value(0), fopen.retval, f"{label}: fclose of the stream fopen opened")

        self.assertEqual([copy.arg_text(0), copy.arg_text(1), copy.arg_dword(2)], [chosen, TARGET.encode(), 0],
                         f"{label}: CopyFileA")

        self.assertEqual(start.arg_text(0), CLIENT.encode(), f"{label}: application name")
        self.assertEqual([start.arg_value(i) for i in (1, 2, 3, 6, 7)], [0] * 5,
                         f"{label}: command line, security attributes, environment, directory")
        self.assertEqual(start.arg_dword(4), 0, f"{label}: inherit handles")
        self.assertEqual(start.arg_dword(5), CREATE_NEW_CONSOLE, f"{label}: creation flags")
        self.assertNotEqual(start.arg_value(8), 0, f"{label}: start-up record")
        self.assertNotEqual(start.arg_value(9), 0, f"{label}: process record")
        self.assertEqual(start.retval != 0, client_starts, f"{label}: CreateProcessA result")

        if not client_starts:
            box = ours[4]
            self.assertEqual([box.arg_value(0), box.arg_text(1), box.arg_text(2), box.arg_dword(3)],
                             [0, TEXT_GBK, CAPTION_GBK, 0], f"{label}: MessageBoxA (owner, text, caption, MB_OK)")
        self.assert_exit_zero(run, label)

    def test_client_missing(self):
        self.check_run(self.case(client=False).run(exe=TWIN), "client missing", client_starts=False)

    def test_client_present(self):
        self.check_run(self.case().run(exe=TWIN), "client present", client_starts=True)


if __name__ == "__main__":
    unittest.main()
