#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

for preset in host windows-x86 windows-x64; do
  echo "== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel
done

for preset in host windows-x86 windows-x64; do
  echo "== $preset: tests"
  ctest --preset "$preset" --parallel "$(nproc)"
done
