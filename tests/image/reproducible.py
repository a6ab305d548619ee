#!/usr/bin/python3
"""Builds dravelin.exe twice from scratch, each time from a copy of the
sources in its own temporary folder (the two paths differ, in length too),
and checks that the two exes are the same bytes: no link timestamp, no
resource timestamp, no source or build path in the program.

Usage: reproducible.py --cmake CMAKE --source DIR --toolchain FILE
                       --build-type TYPE --generator NAME
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TARGET = "dravelin"
EXE = "dravelin.exe"
# Folder names of the two builds: different, and of different lengths.
PLACES = ("dravelin-a-", "dravelin-reproducible-second-build-")


def copy_sources(source, destination):
    """The source tree without its build folders and its Git data."""
    def ignore(folder, names):
        skip = {".git", "__pycache__"}
        if os.path.samefile(folder, source):
            skip.add("build")
        return [n for n in names if n in skip]
    shutil.copytree(source, destination, ignore=ignore, symlinks=True)


def build(args, root):
    source = os.path.join(root, "source")
    binary = os.path.join(root, "build")
    copy_sources(args.source, source)
    for command in (
            [args.cmake, "-S", source, "-B", binary, "-G", args.generator,
             f"-DCMAKE_TOOLCHAIN_FILE={args.toolchain}",
             f"-DCMAKE_BUILD_TYPE={args.build_type}"],
            [args.cmake, "--build", binary, "--target", TARGET, "--parallel"]):
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            sys.exit(f"failed ({run.returncode}): {' '.join(command)}\n{run.stdout}")
    with open(os.path.join(binary, EXE), "rb") as f:
        return f.read()


def where(data, offset):
    """The section of a PE image that holds a file offset, by name."""
    try:
        import pefile
        pe = pefile.PE(data=data, fast_load=True)
    except Exception:  # the difference may be what breaks the parse
        return "?"
    if offset < pe.OPTIONAL_HEADER.SizeOfHeaders:
        return "headers"
    for s in pe.sections:
        if s.PointerToRawData <= offset < s.PointerToRawData + s.SizeOfRawData:
            return s.Name.rstrip(b"\0").decode("ascii", "replace")
    return "no section"


def main():
    ap = argparse.ArgumentParser()
    for option in ("--cmake", "--source", "--toolchain", "--build-type", "--generator"):
        ap.add_argument(option, required=True)
    args = ap.parse_args()

    roots = [tempfile.mkdtemp(prefix=p) for p in PLACES]
    exes = [build(args, root) for root in roots]
    first, second = exes
    if first == second:
        print(f"{roots[0]} and {roots[1]}: the same {len(first)} bytes")
        for root in roots:
            shutil.rmtree(root)
        return 0

    differing = [i for i, (a, b) in enumerate(zip(first, second)) if a != b]
    print(f"the two builds of {EXE} differ (kept for a look: {roots[0]}, {roots[1]})")
    if len(first) != len(second):
        print(f"  sizes: {len(first)} and {len(second)} bytes")
    if differing:
        sections = sorted({where(first, i) for i in differing})
        print(f"  {len(differing)} differing bytes, the first at offset 0x{differing[0]:x};"
              f" in: {', '.join(sections)}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
