"""The message box a failed start shows, read from the real window on a
virtual X display: what the user sees, that the run waits while it is open,
and that closing it with its button ends the run with 0."""

import subprocess
import unittest

import winekit
from harness import BOX_READER, TWIN, LauncherTest

CAPTION = "提示"
TEXT = "程序文件缺失，请重新下载安装！"
IDOK = 1


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env={"DISPLAY": display}, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=30)


class MessageBox(LauncherTest):

    # A prefix of its own: a prefix's desktop takes its display when its
    # server starts, and in the shared prefix there is none, so that the
    # other cases' boxes return at once. Here the desktop draws on Xvfb and
    # a box stays until it is closed.
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        xvfb = winekit.Xvfb()
        cls.addClassCleanup(xvfb.close)
        cls.display = xvfb.display
        cls.prefix = cls.work / "prefix"
        cls.addClassCleanup(winekit.remove_prefix, cls.prefix)
        winekit.make_prefix(cls.prefix)
        winekit.start_server(cls.prefix, display=cls.display)

    def test_the_box_a_user_sees(self):
        case = self.case(client=False)
        launch = case.start(exe=TWIN)
        try:
            report = winekit.read_box(BOX_READER, winekit.wine_env(self.prefix, display=self.display), "none")
            self.assertEqual(report.get("boxes"), "1", "message boxes on screen")
            self.assertEqual([report["title"], report["text"]], [CAPTION, TEXT], "caption and text")
            self.assertEqual(report["owner"], "0", "owner window")
            self.assertEqual(report["buttons"], "1", "buttons")
            self.assertEqual(report["button0"].split()[0], str(IDOK), f"the button is not OK: {report['button0']}")
            self.assertNotEqual(report.get("icon"), "1", "an icon is shown")
            self.assertIsNone(launch.process.poll(), "the launcher ended while its box was open")
            x, y = report["button_centre"].split()
            xdotool(self.display, "mousemove", x, y, "click", "1")
            run = launch.finish(timeout=60)
        finally:
            launch.stop()
        self.assert_box_shown(run, "box closed")
        self.assert_exit_zero(run, "box closed")
        self.assertEqual(xdotool(self.display, "search", "--name", CAPTION).stdout.split(), [],
                         "the box is still on screen")


if __name__ == "__main__":
    unittest.main()
