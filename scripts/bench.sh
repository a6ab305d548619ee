#!/usr/bin/env bash
# Installs what is missing, builds the product and its 64-bit twin, and times
# the twin's start-up under Wine against plain C programs that make only its
# calls (bench/run_bench.py; options such as --runs N pass through).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh windows-x86 windows-x64
PYTHONPATH="$PWD/tools" exec /usr/bin/python3 bench/run_bench.py build/windows-x64 --product build/windows-x86/dravelin.exe "$@"
