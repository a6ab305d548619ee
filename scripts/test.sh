#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=(host windows-x86 windows-x64)
scripts/build.sh "${presets[@]}"
for preset in "${presets[@]}"; do
  echo "== $preset: tests"
  ctest --preset "$preset" --parallel "$(nproc)"
done
