"""What the Wine tests share: where the programs are, a fresh folder per
case, one run of the launcher with its relay trace, and what it left behind.

The programs and the prefix come from the environment that ctest sets (see
CMakeLists.txt beside this file)."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

import pefile

import winekit

TWIN = Path(os.environ["DRAVELIN_TWIN"])              # the real 64-bit launcher
STUBCPU = Path(os.environ["DRAVELIN_STUBCPU"])        # the same, with a stand-in processor
RECORDING_CLIENT = Path(os.environ["RECORDING_CLIENT"])
HOLDER = Path(os.environ["HOLDER"])
BOX_READER = Path(os.environ["BOX_READER"])
PREFIX = Path(os.environ["WINE_TEST_PREFIX"])
WORK = Path(os.environ["WINE_TEST_WORK"])

TARGET = "korvane.dll"
AVX_BUILD = "korvane.dll-a"
PLAIN_BUILD = "korvane.dll-n"
CLIENT = "dravelin-client.exe"

# Contents that tell the files apart.
AVX_BYTES = b"MZ korvane, AVX build\n" + bytes(range(256)) * 8
PLAIN_BYTES = b"MZ korvane, build without AVX\n" + bytes(range(255, -1, -1)) * 4
OLD_BYTES = b"MZ korvane, the copy an earlier run left\n"

CAPTION_GBK = "提示".encode("gbk")
TEXT_GBK = "程序文件缺失，请重新下载安装！".encode("gbk")

# What the stand-in processor reports for each branch.
ECX_OSXSAVE = 0x08000000
ECX_AVX = 0x10000000
AVX_CPU = {"STUB_LEAF1_ECX": "18000000", "STUB_XCR0": "7"}
PLAIN_CPU = {"STUB_LEAF1_ECX": "0", "STUB_XCR0": "7"}


def image_range(exe):
    pe = pefile.PE(str(exe), fast_load=True)
    base = pe.OPTIONAL_HEADER.ImageBase
    return base, base + pe.OPTIONAL_HEADER.SizeOfImage


class Run:
    """One finished run of the launcher."""

    def __init__(self, folder, returncode, trace, low, high):
        self.folder = folder
        self.returncode = returncode
        self.trace = trace
        self.calls = winekit.parse_relay(trace, low, high)

    def named(self, name):
        return [c for c in self.calls if c.name == name]

    @property
    def boxes(self):
        return self.named("MessageBoxA")

    @property
    def client_started(self):
        starts = self.named("CreateProcessA")
        return len(starts) == 1 and starts[0].retval != 0


class Case:
    """A folder for one case: the working folder itself, and a place beside it
    for what the fixtures write down."""

    def __init__(self, test_id):
        # Windows drops a trailing dot from a folder's name: keep none.
        self.root = WORK / test_id.replace("/", "_").rstrip(".")
        if self.root.exists():
            shutil.rmtree(self.root)
        self.folder = self.root / "cwd"
        self.folder.mkdir(parents=True)
        self.record = self.root / "client-record.txt"
        self.xgetbv_log = self.root / "xgetbv.txt"

    def put(self, name, content):
        path = self.folder / name
        if content == "folder":
            path.mkdir()
        elif content is not None:
            path.write_bytes(content)

    def put_client(self, source=RECORDING_CLIENT, folder=None):
        shutil.copyfile(source, (folder or self.folder) / CLIENT)

    def files(self):
        """The three library files as they are now: bytes, "folder" or None."""
        state = {}
        for name in (TARGET, AVX_BUILD, PLAIN_BUILD):
            path = self.folder / name
            state[name] = "folder" if path.is_dir() else path.read_bytes() if path.exists() else None
        return state

    def env(self, cpu=None, extra=None):
        env = {"CLIENT_RECORD": winekit_path(self.record), "STUB_XGETBV_LOG": winekit_path(self.xgetbv_log)}
        env.update(cpu or {})
        env.update(extra or {})
        return env

    def run(self, exe=STUBCPU, cpu=None, args=(), extra_env=None, display=None, program_folder=None,
            timeout=120, wait_client=True, user=None, prefix=PREFIX):
        """Runs exe as dravelin.exe (from program_folder, by default the case
        folder) with the case folder as current directory, and waits for a
        started client to finish writing."""
        program_folder = program_folder or self.folder
        program = program_folder / "dravelin.exe"
        shutil.copyfile(exe, program)
        low, high = image_range(program)
        env = winekit.wine_env(user.prefix if user else prefix, display=display, extra=self.env(cpu, extra_env))
        env["WINEDEBUG"] = "-all,+relay"
        command = [winekit.WINE, str(program), *args]
        if user:
            env.update(user.extra_env())
            command = user.command(command)
        trace_path = self.root / "relay.txt"
        trace_path.unlink(missing_ok=True)
        # Appended to: the client writes its own trace into the same file.
        with open(trace_path, "ab") as trace:
            done = subprocess.run(command, cwd=self.folder, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=trace,
                                  timeout=timeout)
        run = Run(self.folder, done.returncode, trace_path.read_text(errors="replace"), low, high)
        if wait_client and run.client_started:
            if not winekit.wait_for(lambda: "end" in self.client_lines()):
                raise AssertionError(f"the client started in {self.folder} did not finish its record")
        return run

    def client_lines(self):
        return self.record.read_text().splitlines() if self.record.exists() else []

    def client_record(self):
        """What the client wrote on its first start, as a dict."""
        lines = self.client_lines()
        record = {"starts": lines.count("start")}
        for line in lines:
            if "=" in line:
                key, value = line.split("=", 1)
                record.setdefault(key, value)
        return record

    def xgetbv_count(self):
        return len(self.xgetbv_log.read_text().splitlines()) if self.xgetbv_log.exists() else 0


def winekit_path(path):
    """A Unix path as the Windows programs in the prefix see it."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class User:
    """Somebody without root's rights, for what root may do regardless of a
    file's permissions: when the tests run as root, the "nobody" account,
    with a prefix and a home of its own; otherwise the user running them."""

    def __init__(self, root):
        self.root = Path(root)
        self.uid = 65534 if os.geteuid() == 0 else None
        self.home = self.root / "home" if self.uid is not None else Path.home()
        self.prefix = self.root / "prefix" if self.uid is not None else PREFIX

    def command(self, command):
        if self.uid is None:
            return command
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", "--clear-groups", "--", *command]

    def extra_env(self):
        return {"HOME": str(self.home)}

    def give(self, path):
        """Makes path (a file or folder) the user's own."""
        if self.uid is not None:
            os.chown(path, self.uid, self.uid)

    def start(self):
        if self.uid is None:
            return
        if self.root.exists():
            self.stop()
            shutil.rmtree(self.root)
        self.home.mkdir(parents=True)
        self.give(self.root)
        self.give(self.home)
        if subprocess.run(self.command(["test", "-w", str(self.root)])).returncode != 0:
            raise RuntimeError(f"the account nobody cannot reach {self.root}: "
                               "every folder above the build tree must be open to others (mode o+x)")
        winekit.make_prefix(self.prefix, user=self)

    def stop(self):
        if self.uid is not None:
            winekit.stop_server(self.prefix, user=self)


class Holder:
    """Another program holding a file open: holder.exe PATH ACCESS SHARE."""

    def __init__(self, case, name, access, share):
        self.process = subprocess.Popen(
            [winekit.WINE, str(HOLDER), name, access, share], cwd=case.folder,
            env=winekit.wine_env(PREFIX), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        self.answer = self.process.stdout.readline().strip()

    def release(self):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        self.process.wait(timeout=60)
        self.process.stdout.close()


class LauncherTest(unittest.TestCase):
    maxDiff = None

    def case(self):
        name = self.id().split(".", 1)[1]
        if getattr(self, "_case_name", ""):
            name += " - " + self._case_name
        return Case(name)

    def assert_exit_zero(self, run, label):
        self.assertEqual(run.returncode, 0, f"{label}: exit code")

    def assert_one_failure_box(self, run, label):
        boxes = run.boxes
        self.assertEqual(len(boxes), 1, f"{label}: message boxes")
        box = boxes[0]
        self.assertEqual(box.arg_value(0), 0, f"{label}: owner window")
        self.assertEqual(box.arg_text(1), TEXT_GBK, f"{label}: text")
        self.assertEqual(box.arg_text(2), CAPTION_GBK, f"{label}: caption")
        self.assertEqual(box.arg_dword(3), 0, f"{label}: style")

    def assert_quiet_start(self, run, label):
        """The client started, nobody was told anything, and the run ended with 0."""
        self.assertTrue(run.client_started, f"{label}: client not started")
        self.assertEqual(run.boxes, [], f"{label}: message box shown")
        self.assert_exit_zero(run, label)
