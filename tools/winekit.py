"""Running Windows programs under 64-bit Wine, for the tests, the demo and
the benchmark (each puts this folder on PYTHONPATH and imports winekit).

A new prefix takes a while, so each user of this makes as few as it can and
keeps one server running in it. Everything that starts here is ended here,
by its own process id or through its own prefix's server.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

WINE = "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"

# Relay-trace only what the launcher calls into: Windows' file, process and
# window functions, the C runtime's open and close, and the C runtime's ways
# to read an environment variable (which the launcher must never do).
RELAY_INCLUDE = ("kernel32.*;user32.*;msvcrt.fopen;msvcrt.fclose;msvcrt._fsopen;"
                 "msvcrt.getenv;msvcrt._wgetenv;msvcrt.getenv_s;msvcrt._wgetenv_s;"
                 "msvcrt._dupenv_s;msvcrt._wdupenv_s")


def wine_env(prefix, display=None, extra=None):
    """The environment for a Wine process in prefix: code page 936 as the
    ANSI code page, no Mono or Gecko installers, and no display unless one
    is given (without one, a message box returns at once)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("WINE", "LC_", "DISPLAY"))}
    env.update({
        "WINEPREFIX": str(prefix),
        "WINEARCH": "win64",
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "WINEDEBUG": "-all",
        "LANG": "zh_CN.UTF-8",
        "LC_ALL": "zh_CN.UTF-8",
        # Where the server keeps its socket: spelled out, so that this
        # process and server_folder() agree on it.
        "TMPDIR": tempfile.gettempdir(),
    })
    if display is not None:
        env["DISPLAY"] = display
    if extra:
        env.update(extra)
    return env


def run_in(prefix, command, user=None, **options):
    """Runs a Wine command for prefix; as user (see harness.User) when given:
    its command wrapper and its environment."""
    env = wine_env(prefix, extra=user.extra_env() if user else None)
    if user:
        command = user.command(command)
    return subprocess.run(command, env=env, **options)


def reg_add(prefix, key, name, value, user=None):
    run_in(prefix, [WINE, "reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"], user,
           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_prefix(prefix, user=None):
    """A fresh prefix, set up for the tests and the demo."""
    prefix = Path(prefix)
    remove_prefix(prefix, user)
    prefix.parent.mkdir(parents=True, exist_ok=True)
    run_in(prefix, [WINE, "wineboot", "--init"], user,
           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for key, name, value in prefix_settings():
        reg_add(prefix, key, name, value, user)
    wait_server(prefix, user)


def prefix_settings():
    """The registry values every prefix of ours gets: (key, name, value).
    (Chinese text needs no setting: under zh_CN.UTF-8 Wine finds a CJK font
    through fontconfig.)"""
    return [(r"HKCU\Software\Wine\Debug", "RelayInclude", RELAY_INCLUDE)]


def start_server(prefix, display=None):
    """Starts prefix's server for good, with Wine's own background programs
    running, so that none of them starts later inside a test and writes
    into its trace. stop_server() ends it all.

    Windows in the prefix go to the display its desktop started with: with
    none, a message box returns at once; with one, it waits for the user."""
    # Detached from our output: ctest waits for whoever holds it.
    subprocess.run([WINESERVER, "--persistent"], env=wine_env(prefix), check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINE, "cmd.exe", "/c", "exit"], env=wine_env(prefix, display=display), check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_server(prefix, user=None):
    """Waits until every process of prefix has ended and the registry is on disk."""
    run_in(prefix, [WINESERVER, "--wait"], user, timeout=120)


def stop_server(prefix, user=None):
    """Ends prefix's server and whatever still runs in it, and removes the
    server's folder (the next server makes it again)."""
    prefix = Path(prefix)
    if not prefix.is_dir():
        return
    run_in(prefix, [WINESERVER, "--kill"], user, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_for(lambda: not processes_in(prefix), timeout=30):
        raise RuntimeError(f"processes of {prefix} still running after its server was ended")
    server = server_folder(prefix)
    if server:
        shutil.rmtree(server, ignore_errors=True)


def remove_prefix(prefix, user=None):
    """Ends prefix's server and everything in it, then deletes the prefix."""
    stop_server(prefix, user)
    shutil.rmtree(prefix, ignore_errors=True)


def server_folder(prefix):
    """Where Debian's Wine keeps the socket and lock of prefix's server: a
    folder in TMPDIR, named in the prefix's file "wineserver", which stays
    after the server has ended."""
    try:
        name = (Path(prefix) / "wineserver").read_text().strip()
    except OSError:
        return None
    return Path(tempfile.gettempdir()) / name if name else None


def processes_in(prefix):
    """The ids of the processes running with prefix as their WINEPREFIX."""
    wanted = b"WINEPREFIX=" + os.fsencode(str(prefix))
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                environment = (entry / "environ").read_bytes().split(b"\0")
            except OSError:  # ended meanwhile, or not ours to read
                continue
            if wanted in environment:
                found.append(int(entry.name))
    return found


def windows_path(path):
    """A Unix path as the Windows programs in a prefix see it."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Xvfb:
    """A virtual X display on a free display number, ended by its own id."""

    def __init__(self, size="1024x768x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# --- relay traces -----------------------------------------------------------

CALL = re.compile(r"^([0-9a-f]+):Call ([\w.]+)\((.*)\) ret=([0-9a-f]+)$")
RET = re.compile(r"^([0-9a-f]+):Ret  ([\w.]+)\(\) retval=([0-9a-f]+) ret=([0-9a-f]+)$")


class Call:
    def __init__(self, thread, function, args, caller):
        self.thread = thread
        self.function = function      # e.g. "KERNEL32.CopyFileA"
        self.args = args              # the raw argument texts
        self.caller = caller          # return address
        self.retval = None
        self.inner = []               # calls made while this one ran

    @property
    def name(self):
        return self.function.split(".", 1)[1]

    def arg_value(self, i):
        """The i-th argument as a number (its leading hexadecimal word)."""
        return int(self.args[i].split()[0], 16)

    def arg_dword(self, i):
        """The i-th argument as a DWORD or BOOL: a 64-bit trace shows the
        whole register, of which only the low 32 bits are the argument."""
        return self.arg_value(i) & 0xFFFFFFFF

    def arg_text(self, i):
        """The i-th argument's quoted text, with Wine's escapes undone, as bytes."""
        match = re.search(r'"(.*)"$', self.args[i])
        if not match:
            return None
        return decode_relay_string(match.group(1))

    def __repr__(self):
        return f"{self.function}({', '.join(self.args)}) = {self.retval}"


def decode_relay_string(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\", '"': b'"'}.get(n, n.encode())
            i += 2
            continue
        out += c.encode()
        i += 1
    return bytes(out)


def split_args(text):
    """Splits a relay argument list at top-level commas (strings may hold commas)."""
    args, current, quoted, i = [], "", False, 0
    while i < len(text):
        c = text[i]
        if c == "\\" and quoted:
            current += text[i:i + 2]
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        if c == "," and not quoted:
            args.append(current)
            current = ""
        else:
            current += c
        i += 1
    if current:
        args.append(current)
    return args


def parse_relay(text, low, high):
    """The calls that code in [low, high) made, in order, each with the calls
    made while it ran (for instance the file open inside fopen)."""
    top = []
    stacks = {}
    for line in text.splitlines():
        m = CALL.match(line)
        if m:
            thread, function, args, caller = m.groups()
            call = Call(thread, function, split_args(args), int(caller, 16))
            stack = stacks.setdefault(thread, [])
            if low <= call.caller < high:
                top.append(call)
            else:
                ours = [c for c in stack if low <= c.caller < high]
                if ours:
                    ours[-1].inner.append(call)
            stack.append(call)
            continue
        m = RET.match(line)
        if m:
            thread, function, retval, _ = m.groups()
            stack = stacks.get(thread, [])
            for index in range(len(stack) - 1, -1, -1):
                if stack[index].function == function:
                    stack[index].retval = int(retval, 16)
                    del stack[index:]
                    break
    return top


def this_machine_has_avx():
    """Linux lists "avx" only when the processor has it and XCR0 enables it,
    which is the launcher's own rule."""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("flags"):
                return "avx" in line.split()
    return False


def read_box(box_reader, env, action):
    """Runs the box reader (tests/fixtures/box_reader.c) with action; its
    report as a dict."""
    done = subprocess.run([WINE, str(box_reader), action], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    lines = done.stdout.decode("utf-8", errors="replace").splitlines()
    return dict(line.split("=", 1) for line in lines if "=" in line)


def wait_for(predicate, timeout=20.0, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()
