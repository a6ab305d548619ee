#!/usr/bin/env bash
# Installs what is missing, builds the product and its 64-bit twin, and times
# the twin's start-up under Wine against a plain C program that makes only
# its two calls (bench/run_bench.py; options such as --runs N pass through).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in windows-x86 windows-x64; do
  echo "Building ($preset)..."
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel >/dev/null
done
exec /usr/bin/python3 bench/run_bench.py build/windows-x64 --product build/windows-x86/dravelin.exe "$@"
