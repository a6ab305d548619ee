#!/usr/bin/env bash
# Installs what is missing, builds the product and its 64-bit twin, and runs
# the launcher's main job under Wine in a sample folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in windows-x86 windows-x64; do
  echo "Building ($preset)..."
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --parallel >/dev/null
done
exec /usr/bin/python3 demo/run_demo.py build/windows-x64
