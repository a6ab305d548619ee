#!/usr/bin/python3
"""Start-up benchmark: how long the launcher takes, from its start to its
exit, next to a plain C program that does only what the launcher does on its
road (bench/baseline.c: the copy, the client start and the message box on a
failed start, so it imports user32.dll as the launcher does), all under the
same warm 64-bit Wine. The target: at most 1.05 times the baseline. A build
of the baseline without the box, and so without user32.dll, is timed beside
them: the difference is what loading user32.dll costs under Wine.

Usage:
  run_bench.py [BUILD] [--product EXE] [--runs N] [--warmup N] [--work DIR]

BUILD is the 64-bit build folder (default build/windows-x64): its
dravelin.exe is the twin that is timed, its bench/ folder holds the
baselines and the stand-in client. --product names the 32-bit product, whose size is
reported (it cannot run here). --work holds the Wine prefix, made on the
first run and reused after, and the run folders (default build/bench).

For each library size (1 MiB and 64 MiB, random bytes from a fixed seed) one
folder holds the programs, both library builds and the client; the programs
then take turns, after a few untimed runs of each. Before every
run korvane.dll is deleted, so each run makes a full copy; after it, the
copy and the client's mark are checked and the client is waited for, so no
two runs overlap. The figures are printed; the exit status is 0 whatever
they are, and 1 only when a run failed or a program is missing.
"""

import argparse
import ctypes
import os
import random
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

import winekit

ROOT = Path(__file__).resolve().parent.parent

SIZES = [("1 MiB", 1 << 20), ("64 MiB", 64 << 20)]
SEED = 20240601
TARGET = "korvane.dll"
AVX_BUILD = "korvane.dll-a"
PLAIN_BUILD = "korvane.dll-n"
CLIENT = "dravelin-client.exe"
CLIENT_MARK = "bench-client-ran"      # what bench_client.c leaves behind
TWIN_NAME = "dravelin.exe"
BASELINE_NAME = "baseline.exe"
NO_USER32_NAME = "baseline-no-user32.exe"
MOST_RATIO = 1.05
RUN_TIMEOUT = 120   # seconds; a run is ended after that


class BenchError(Exception):
    pass


def become_subreaper():
    """Makes this process the one that inherits every orphaned process below
    it. Wine starts a new process detached from its parent, so the client a
    run starts becomes a child of this process, which can then wait for it."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def reap_children(timeout):
    """Waits until every child of this process has ended: true when none is
    left. The runs are the only children this process has after the server
    has started."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return True
        if pid == 0:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.002)


class Folder:
    """One library size's run folder."""

    def __init__(self, root, label, size, programs, client, chosen):
        self.label = label
        self.path = root / label.replace(" ", "")
        self.path.mkdir(parents=True, exist_ok=True)
        for name in (TARGET, CLIENT_MARK):
            (self.path / name).unlink(missing_ok=True)
        rng = random.Random(f"{SEED}-{size}")
        for name in (AVX_BUILD, PLAIN_BUILD):
            (self.path / name).write_bytes(rng.randbytes(size))
        for name, source in [*programs, (CLIENT, client)]:
            (self.path / name).write_bytes(source.read_bytes())
        self.chosen = (self.path / chosen).read_bytes()

    def run(self, program, env):
        """One run of program (a name in this folder): its wall time in seconds."""
        target = self.path / TARGET
        mark = self.path / CLIENT_MARK
        target.unlink(missing_ok=True)
        mark.unlink(missing_ok=True)
        command = [winekit.WINE, str(self.path / program)]

        # A plain blocking wait: with a timeout, subprocess polls the child
        # at up to 50 ms intervals, which would round every figure up to that
        # step. A timer ends a run that hangs instead.
        log = self.path.parent / f"{self.path.name}-last-run.log"
        with open(log, "wb") as output:
            start = time.perf_counter()
            process = subprocess.Popen(command, cwd=self.path, env=env, stdin=subprocess.DEVNULL,
                                       stdout=output, stderr=output)
            watchdog = threading.Timer(RUN_TIMEOUT, process.kill)
            watchdog.start()
            returncode = process.wait()
            elapsed = time.perf_counter() - start
            watchdog.cancel()

        where = f"{program} in {self.path}"
        if returncode != 0:
            said = log.read_text(errors="replace").strip()[-2000:]
            raise BenchError(f"{where} ended with exit code {returncode}" + (f"; Wine said:\n{said}" if said else ""))
        if not reap_children(timeout=RUN_TIMEOUT):
            raise BenchError(f"{where}: the client (or something it started) did not end")
        if not mark.exists():
            raise BenchError(f"{where}: the client did not run")
        if not target.exists() or target.read_bytes() != self.chosen:
            raise BenchError(f"{where}: {TARGET} is not a copy of the chosen build")
        return elapsed


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


TWIN_LABEL = "twin"
BASELINE_LABEL = "baseline"
NO_USER32_LABEL = "baseline without user32"


def report(label, runs, times):
    """times: each program's wall times in seconds, twin first."""
    ms = {name: [t * 1000 for t in values] for name, values in times.items()}
    medians = {name: statistics.median(values) for name, values in ms.items()}

    def compare(first, second):
        # The programs take turns, so each run of one has neighbouring runs of the other.
        paired = statistics.median(a - b for a, b in zip(ms[first], ms[second]))
        ratio = medians[first] / medians[second]
        return (ratio, f"ratio {ratio:.3f}, {medians[first] - medians[second]:+.2f} ms (medians), "
                       f"{paired:+.2f} ms (run by run)")

    print(f"{label} build, {runs} runs each, taking turns:")
    ratio, text = compare(TWIN_LABEL, BASELINE_LABEL)
    print(f"  twin/baseline: {text}   target <= {MOST_RATIO:.2f}: {'met' if ratio <= MOST_RATIO else 'NOT met'}")
    for name, values in ms.items():
        low, high = quartiles(values)
        print(f"  {name:<24}  median {medians[name]:8.2f} ms   quartiles {low:8.2f} .. {high:8.2f}"
              f"   min {min(values):8.2f}   max {max(values):8.2f}")
    print(f"  what user32.dll costs under Wine: baseline/{NO_USER32_LABEL} "
          f"{compare(BASELINE_LABEL, NO_USER32_LABEL)[1]}")
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", nargs="?", type=Path, default=ROOT / "build" / "windows-x64")
    ap.add_argument("--product", type=Path, default=ROOT / "build" / "windows-x86" / "dravelin.exe")
    ap.add_argument("--runs", type=int, default=21, help="timed runs of each program per size (default 21)")
    ap.add_argument("--warmup", type=int, default=2, help="untimed runs of each first (default 2)")
    ap.add_argument("--work", type=Path, default=ROOT / "build" / "bench")
    args = ap.parse_args()
    if args.runs < 2 or args.warmup < 0:
        ap.error("--runs must be at least 2 (for quartiles) and --warmup at least 0")

    avx = winekit.this_machine_has_avx()
    chosen = AVX_BUILD if avx else PLAIN_BUILD
    twin = args.build / "dravelin.exe"
    plain = "" if avx else "_plain"
    baseline = args.build / "bench" / f"bench_baseline{plain}.exe"
    no_user32 = args.build / "bench" / f"bench_baseline_no_user32{plain}.exe"
    client = args.build / "bench" / "bench_client.exe"
    missing = [p for p in (args.product, twin, baseline, no_user32, client) if not p.is_file()]
    if missing:
        print("Not built: " + ", ".join(map(str, missing)), file=sys.stderr)
        return 1

    print(f"product  {args.product}: {args.product.stat().st_size} bytes")
    print(f"twin     {twin}: {twin.stat().st_size} bytes")
    print(f"baseline {baseline}: {baseline.stat().st_size} bytes")
    print(f"baseline without user32 {no_user32}: {no_user32.stat().st_size} bytes")
    print(f"This processor {'has' if avx else 'has no'} AVX: every program copies {chosen}.")
    print()

    work = args.work.resolve()
    prefix = work / "prefix"
    if (prefix / "system.reg").is_file():
        print(f"Wine prefix: {prefix} (reused)", flush=True)
        winekit.stop_server(prefix)   # one left behind by an interrupted run
    else:
        print(f"Making a Wine prefix in {prefix}: this takes about 15 s, once...", flush=True)
        winekit.make_prefix(prefix)
    env = winekit.wine_env(prefix)
    load_before = os.getloadavg()[0]

    try:
        winekit.start_server(prefix)
        become_subreaper()   # after the server: its own processes are not ours to wait for
        programs = [(TWIN_NAME, twin), (BASELINE_NAME, baseline), (NO_USER32_NAME, no_user32)]
        labels = {TWIN_NAME: TWIN_LABEL, BASELINE_NAME: BASELINE_LABEL, NO_USER32_NAME: NO_USER32_LABEL}
        folders = [Folder(work / "runs", label, size, programs, client, chosen) for label, size in SIZES]
        print()
        for folder in folders:
            print(f"Timing the {folder.label} build...", flush=True)
            for _ in range(args.warmup):
                for name, _ in programs:
                    folder.run(name, env)
            times = {labels[name]: [] for name, _ in programs}
            for _ in range(args.runs):
                for name, _ in programs:
                    times[labels[name]].append(folder.run(name, env))
            report(folder.label, args.runs, times)
        print(f"Load average (1 min): {load_before:.2f} at the start, {os.getloadavg()[0]:.2f} at the end; "
              "other work on this machine widens the quartiles.")
    except (BenchError, subprocess.SubprocessError, OSError) as error:
        print(f"Benchmark failed: {error}", file=sys.stderr)
        return 1
    finally:
        winekit.stop_server(prefix)
    return 0


if __name__ == "__main__":
    sys.exit(main())
