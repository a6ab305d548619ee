"""The message box a failed start shows, read from the real window on a
virtual X display, and closed the ways a user closes it."""

import subprocess
import unittest

import winekit
from harness import (AVX_BUILD, AVX_BYTES, BOX_READER, PLAIN_BUILD, PLAIN_BYTES, TWIN, WORK, LauncherTest)

CAPTION = "提示"
TEXT = "程序文件缺失，请重新下载安装！"


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env={"DISPLAY": display}, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=30)


class MessageBox(LauncherTest):

    # A prefix of its own, whose desktop draws on the virtual display: in
    # the other tests' prefix a message box must return at once.
    @classmethod
    def setUpClass(cls):
        cls.xvfb = winekit.Xvfb()
        cls.prefix = WORK / "messagebox-prefix"
        try:
            winekit.make_prefix(cls.prefix)
            winekit.start_server(cls.prefix, display=cls.xvfb.display)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        winekit.stop_server(cls.prefix)
        cls.xvfb.close()

    def test_closing_the_box(self):
        display = self.xvfb.display

        def by_its_button(report):
            x, y = report["button_centre"].split()
            xdotool(display, "mousemove", x, y, "click", "1")

        def by_the_escape_key(report):
            xdotool(display, "key", "Escape")

        def by_the_close_command(report):
            pass  # the reader posted WM_CLOSE, as the title bar's close button does

        for close, reader_action in ((by_its_button, "none"), (by_the_escape_key, "none"),
                                     (by_the_close_command, "close")):
            name = close.__name__.replace("_", " ")
            with self.subTest(name):
                self._case_name = name
                self.check_box(name, close, reader_action)

    def check_box(self, name, close, reader_action):
        display = self.xvfb.display
        case = self.case()
        case.put(AVX_BUILD, AVX_BYTES)
        case.put(PLAIN_BUILD, PLAIN_BYTES)
        launcher = _Background(lambda: case.run(exe=TWIN, display=display, prefix=self.prefix))
        try:
            report = winekit.read_box(BOX_READER, winekit.wine_env(self.prefix, display=display), reader_action)
            self.assertEqual(report.get("boxes"), "1", f"{name}: message boxes on screen")
            self.assertEqual(report["title"], CAPTION, f"{name}: caption")
            self.assertEqual(report["text"], TEXT, f"{name}: text")
            self.assertEqual(report["owner"], "0", f"{name}: owner window")
            self.assertEqual(report["buttons"], "1", f"{name}: buttons")
            self.assertTrue(report["button0"].startswith("1 "), f"{name}: the button is not OK: {report['button0']}")
            self.assertNotEqual(report.get("icon"), "1", f"{name}: an icon is shown")
            windows = xdotool(display, "search", "--name", CAPTION).stdout.split()
            self.assertEqual(len(windows), 1, f"{name}: X windows titled {CAPTION}")
            close(report)
            run = launcher.result(timeout=60)
        finally:
            launcher.join()
        self.assert_one_failure_box(run, name)
        self.assert_exit_zero(run, name)
        self.assertEqual(xdotool(display, "search", "--name", CAPTION).stdout.split(), [],
                         f"{name}: the box is still on screen")


class _Background:
    """Runs a function on a thread; result() waits for what it returned."""

    def __init__(self, function):
        import threading
        self.value = None
        self.error = None

        def target():
            try:
                self.value = function()
            except BaseException as error:  # handed to the test thread
                self.error = error

        self.thread = threading.Thread(target=target, daemon=True)
        self.thread.start()

    def result(self, timeout):
        self.thread.join(timeout)
        if self.thread.is_alive():
            raise TimeoutError("the launcher did not end after its box was closed")
        if self.error:
            raise self.error
        return self.value

    def join(self):
        self.thread.join(120)


if __name__ == "__main__":
    unittest.main()
