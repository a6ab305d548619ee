"""What the Wine tests share: where the programs are, a fresh folder per
case inside a temporary folder per test class, one run of the launcher with
its relay trace, and what it left behind.

The programs and the shared prefix come from the environment that ctest sets
(see CMakeLists.txt beside this file)."""

import os
import shutil
import subprocess
import tempfile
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

TARGET = "korvane.dll"
AVX_BUILD = "korvane.dll-a"
PLAIN_BUILD = "korvane.dll-n"
CLIENT = "dravelin-client.exe"
FOLDER = "folder"   # Case.put: a folder of that name instead of a file

# Contents that tell the files apart.
AVX_BYTES = b"MZ korvane, AVX build\n" + bytes(range(256)) * 8
PLAIN_BYTES = b"MZ korvane, build without AVX\n" + bytes(range(255, -1, -1)) * 4
OLD_BYTES = b"MZ korvane, the copy an earlier run left\n"
BOTH_BUILDS = {AVX_BUILD: AVX_BYTES, PLAIN_BUILD: PLAIN_BYTES}

# The build the real twin chooses on this machine.
CHOSEN_BUILD = AVX_BUILD if winekit.this_machine_has_avx() else PLAIN_BUILD
CHOSEN_BYTES = BOTH_BUILDS[CHOSEN_BUILD]

ECX_OSXSAVE = 0x08000000  # CPUID leaf 1, ECX bit 27
ECX_AVX = 0x10000000      # bit 28


def stand_in_cpu(leaf1_ecx, xcr0):
    """What the test build's stand-in processor answers (its environment)."""
    return {"STUB_LEAF1_ECX": f"{leaf1_ecx:x}", "STUB_XCR0": f"{xcr0:x}"}


AVX_CPU = stand_in_cpu(ECX_OSXSAVE | ECX_AVX, 0x7)
PLAIN_CPU = stand_in_cpu(0, 0x7)


def image_range(exe):
    pe = pefile.PE(str(exe), fast_load=True)
    base = pe.OPTIONAL_HEADER.ImageBase
    return base, base + pe.OPTIONAL_HEADER.SizeOfImage


class Run:
    """One finished run of the launcher."""

    def __init__(self, returncode, trace, low, high):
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


class Launch:
    """A run of the launcher that has started; finish() waits for its end."""

    def __init__(self, case, process, trace_path, image):
        self.case = case
        self.process = process
        self.trace_path = trace_path
        self.image = image

    def finish(self, timeout=120, wait_client=True):
        """Waits for the launcher to end and, unless told not to, for a
        started client to finish writing its record."""
        try:
            self.process.wait(timeout=timeout)
        finally:
            self.stop()
        run = Run(self.process.returncode, self.trace_path.read_text(errors="replace"), *self.image)
        if wait_client and run.client_started:
            if not winekit.wait_for(lambda: "end" in self.case.client_lines()):
                raise AssertionError(f"the client started in {self.case.folder} did not finish its record")
        return run

    def stop(self):
        """Ends the launcher if it still runs."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Case:
    """A folder for one case: the working folder itself ("cwd"), with the
    given files and, unless told not to, the recording client; and a place
    beside it for what the fixtures write down."""

    def __init__(self, root, files, client, prefix, user=None, display=None):
        self.root = root
        self.prefix = prefix
        self.user = user
        self.display = display
        self.folder = root / "cwd"
        self.folder.mkdir(parents=True)
        self.record = root / "client-record.txt"
        self.xgetbv_log = root / "xgetbv.txt"
        for name, content in files.items():
            self.put(name, content)
        if client:
            self.put_client()

    def put(self, name, content):
        """A file of these bytes, or a folder (FOLDER), in the working folder."""
        path = self.folder / name
        if content == FOLDER:
            path.mkdir()
        else:
            path.write_bytes(content)

    def put_client(self, folder=None):
        shutil.copyfile(RECORDING_CLIENT, (folder or self.folder) / CLIENT)

    def files(self):
        """The three library files as they are now: bytes, FOLDER or None."""
        state = {}
        for name in (TARGET, AVX_BUILD, PLAIN_BUILD):
            path = self.folder / name
            state[name] = FOLDER if path.is_dir() else path.read_bytes() if path.exists() else None
        return state

    def start(self, exe=STUBCPU, cpu=None, args=(), extra_env=None, program_folder=None):
        """Starts exe as dravelin.exe (from program_folder, by default the
        case folder) with the case folder as current directory, under Wine's
        relay trace."""
        program = (program_folder or self.folder) / "dravelin.exe"
        shutil.copyfile(exe, program)
        if self.user:
            self.user.give(self.root)
        extra = {"CLIENT_RECORD": winekit.windows_path(self.record),
                 "STUB_XGETBV_LOG": winekit.windows_path(self.xgetbv_log),
                 **(cpu or {}), **(extra_env or {})}
        env = winekit.wine_env(self.prefix, display=self.display, extra=extra)
        env["WINEDEBUG"] = "-all,+relay"
        command = [winekit.WINE, str(program), *args]
        if self.user:
            env.update(self.user.extra_env())
            command = self.user.command(command)
        trace_path = self.root / "relay.txt"
        # The client, started from the launcher, inherits this output and
        # traces its own calls into the same file.
        with open(trace_path, "wb") as trace:
            process = subprocess.Popen(command, cwd=self.folder, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=trace)
        return Launch(self, process, trace_path, image_range(program))

    def run(self, *, wait_client=True, **start_options):
        """start() and finish(): one whole run."""
        return self.start(**start_options).finish(wait_client=wait_client)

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


class User:
    """Somebody without root's rights, for what root may do regardless of a
    file's permissions: when the tests run as root, the "nobody" account,
    with a home and a prefix of its own in root (a temporary folder, which
    nobody can reach wherever the project sits); otherwise the user running
    the tests, in the shared prefix."""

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

    def give(self, top):
        """Makes top, and everything in it, the user's own."""
        if self.uid is None:
            return
        for folder, _, names in os.walk(top):
            os.chown(folder, self.uid, self.uid)
            for name in names:
                os.chown(os.path.join(folder, name), self.uid, self.uid)

    def start(self):
        """A home and a prefix of the user's own (a new prefix takes a while)."""
        if self.uid is None:
            return
        self.home.mkdir(parents=True)
        self.give(self.root)
        if subprocess.run(self.command(["test", "-w", str(self.root)])).returncode != 0:
            raise RuntimeError(f"the account nobody cannot reach {self.root}: "
                               "the temporary folder (TMPDIR) must be open to others")
        winekit.make_prefix(self.prefix, user=self)

    def stop(self):
        if self.uid is not None:
            winekit.remove_prefix(self.prefix, user=self)


class Holder:
    """Another program holding a file open: holder.exe PATH ACCESS SHARE."""

    def __init__(self, case, name, access, share):
        self.process = subprocess.Popen(
            [winekit.WINE, str(HOLDER), name, access, share], cwd=case.folder,
            env=winekit.wine_env(case.prefix), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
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
    """Cases of one class live in a temporary folder of their own, removed
    when the class is done. By default they run in the shared prefix, as
    root or whoever runs the tests, with no display."""

    maxDiff = None
    prefix = PREFIX
    user = None
    display = None

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="dravelin-wine-"))
        cls.addClassCleanup(shutil.rmtree, cls.work, ignore_errors=True)

    def case(self, name="", files=BOTH_BUILDS, client=True):
        """A new case folder holding files and the client; named after the
        test, and name within it."""
        label = self.id().rsplit(".", 1)[1] + (f" - {name}" if name else "")
        # Windows drops a trailing dot from a folder's name: keep none.
        root = self.work / label.replace("/", "_").rstrip(".")
        return Case(root, files, client, self.prefix, self.user, self.display)

    def assert_exit_zero(self, run, label):
        self.assertEqual(run.returncode, 0, f"{label}: exit code")

    def assert_box_shown(self, run, label):
        self.assertEqual(len(run.boxes), 1, f"{label}: message boxes")

    def assert_quiet_start(self, run, label):
        """The client started, nobody was told anything, and the run ended with 0."""
        self.assertTrue(run.client_started, f"{label}: client not started")
        self.assertEqual(run.boxes, [], f"{label}: message box shown")
        self.assert_exit_zero(run, label)
