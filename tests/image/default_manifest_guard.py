#!/usr/bin/python3
"""Checks that configuring refuses a toolchain that would link a default
manifest: puts an object named default-manifest.o where the compiler looks
for start-up files (-B), configures a build of the sources with it, and
expects the configure step to stop and name that file.

Usage: default_manifest_guard.py --cmake CMAKE --source DIR --toolchain FILE
                                 --generator NAME --cc C_COMPILER
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    for option in ("--cmake", "--source", "--toolchain", "--generator", "--cc"):
        ap.add_argument(option, required=True)
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="dravelin-manifest-guard-")
    try:
        startfiles = os.path.join(root, "startfiles")
        os.mkdir(startfiles)
        # A real object, so that the compiler checks still link with -B.
        stand_in = os.path.join(startfiles, "default-manifest.o")
        source = os.path.join(root, "empty.c")
        with open(source, "w") as f:
            f.write("static int unused;\n")
        subprocess.run([args.cc, "-c", source, "-o", stand_in], check=True)

        run = subprocess.run(
            [args.cmake, "-S", args.source, "-B", os.path.join(root, "build"), "-G", args.generator,
             f"-DCMAKE_TOOLCHAIN_FILE={args.toolchain}", "-DCMAKE_BUILD_TYPE=MinSizeRel",
             f"-DCMAKE_CXX_FLAGS=-B{startfiles}/"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode == 0:
            print(f"configuring went ahead although the toolchain would link {stand_in}:\n{run.stdout}")
            return 1
        said = " ".join(run.stdout.split())  # CMake wraps its messages
        if stand_in not in said or "default manifest" not in said:
            print(f"configuring failed, but not by refusing {stand_in}:\n{run.stdout}")
            return 1
        print(f"configuring refused {stand_in}, as it should")
        return 0
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    sys.exit(main())
